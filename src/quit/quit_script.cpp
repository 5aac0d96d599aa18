#include "src/quit/quit_script.hpp"

#include "shell/ipc.hpp"

namespace glintmere {

std::string quit_script() {
  return "if (window.dispatchEvent(new CustomEvent('glintmere:quit', { cancelable: true }))) " +
         std::string(shell::kInvokeFunction) + "('ready_to_quit')";
}

}  // namespace glintmere
