// Moves window "main" on to the accounts site, as the hosted web app does for signing in.
location.href = "http://127.0.0.1:47802/frame.html?tag=accounts";
