#pragma once
// Values fixed when the program is built (see the CMake cache: the production build and the test build
// differ only here).
namespace glintmere {

extern const char* const PRODUCTION_ORIGIN;
extern const char* const ACCOUNTS_ORIGIN;
extern const char* const UPDATER_PUBKEY;
extern const char* const PROGRAM_VERSION;

}  // namespace glintmere
