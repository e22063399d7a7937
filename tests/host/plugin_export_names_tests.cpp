// The names the host binds must be the ones the compiler gives the plug-ins' declared
// entry points: the aac fixture defines them from the same header.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "plugin_exports.h"

namespace {

void ExpectExports(const char* library, std::initializer_list<const char*> names)
{
    // Kept mapped: the real plug-ins' codec libraries keep blocks that only their own data
    // points to, which the leak checker would count as lost once unmapped.
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(handle, nullptr) << dlerror();
    for (const char* name : names)
        EXPECT_NE(dlsym(handle, name), nullptr) << name;
    dlclose(handle);
}

TEST(PluginExportNames, AacNamesMatchTheCompiledDeclarations)
{
    using namespace riplhost::exports;
    ExpectExports(FIXTURE_AAC_PATH, {AacInitialize, AacGetFormatSize, AacGetFormat, AacOpenConfig,
                                     AacCloseConfig, AacReplayGain, AacGetInputFormat,
                                     AacInitCompress3, AacCompress, AacDeinitCompress});
}

TEST(PluginExportNames, TheRealPluginsExportEveryNameTheHostBinds)
{
    using namespace riplhost::exports;
    ExpectExports(AACPLUG_PATH, {AacInitialize, AacGetFormatSize, AacGetFormat, AacOpenConfig,
                                 AacCloseConfig, AacReplayGain, AacGetInputFormat, AacInitCompress3,
                                 AacCompress, AacDeinitCompress});
    ExpectExports(LOSSPLUG_PATH, {LossInitialize, LossGetFormatSize, LossGetFormat, LossOpenConfig,
                                  LossCloseConfig, LossGetInputFormat, LossInitCompress3,
                                  LossCompress, LossDeinitCompress});
}

TEST(PluginExportNames, LosslessNamesArePlain)
{
    using namespace riplhost::exports;
    ExpectExports(FIXTURE_LOSSLESS_PATH, {LossInitialize, LossGetFormatSize, LossGetFormat,
                                          LossOpenConfig, LossCloseConfig, LossGetInputFormat,
                                          LossInitCompress3, LossCompress, LossDeinitCompress});
}

}  // namespace
