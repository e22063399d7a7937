# Writes SOURCE_FILE: the bytes of RES_FILE as an array, registered with the win32 layer
# for the module that holds them while that module is loaded. Run by add_windows_resources.
file(READ "${RES_FILE}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
get_filename_component(res_name "${RES_FILE}" NAME)
file(WRITE "${SOURCE_FILE}.new" "// Generated from ${res_name} by add_windows_resources; do not edit.
#include \"win32/win32.h\"

namespace {

alignas(4) const unsigned char resourceImage[] = {
    ${bytes}
};

// The image's own address names the module it lives in.
struct ResourceRegistration {
    ResourceRegistration() { PlatformRegisterResources(resourceImage, resourceImage, sizeof resourceImage); }
    ~ResourceRegistration() { PlatformUnregisterResources(resourceImage); }
} registration;

}  // namespace
")
file(COPY_FILE "${SOURCE_FILE}.new" "${SOURCE_FILE}" ONLY_IF_DIFFERENT)
file(REMOVE "${SOURCE_FILE}.new")
