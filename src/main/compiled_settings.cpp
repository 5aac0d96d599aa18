#include "src/main/compiled_settings.hpp"

namespace glintmere {

const char* const PRODUCTION_ORIGIN = GLINTMERE_PRODUCTION_ORIGIN;
const char* const ACCOUNTS_ORIGIN = GLINTMERE_ACCOUNTS_ORIGIN;
const char* const UPDATER_PUBKEY = GLINTMERE_UPDATER_PUBKEY;
const char* const PROGRAM_VERSION = GLINTMERE_VERSION;

}  // namespace glintmere
