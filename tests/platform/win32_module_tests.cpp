// The library entry routine's role: the routine runs once at load with the module's own handle.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "win32/win32.h"

namespace {
HMODULE executableModule = nullptr;
DWORD executableReason = 0xFFFFFFFFu;
}  // namespace

static BOOL WINAPI ExecutableEntry(HINSTANCE module, DWORD reason, LPVOID)
{
    executableModule = module;
    executableReason = reason;
    return TRUE;
}
PLATFORM_LIBRARY_ENTRY_ROUTINE(ExecutableEntry)

TEST(EntryRoutine, RunsWithTheModuleOfItsOwnLibrary)
{
    void* library = dlopen(ENTRY_FIXTURE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    typedef HMODULE (*Query)(DWORD*, int*);
    auto query = reinterpret_cast<Query>(dlsym(library, "FixtureAttachedModule"));
    ASSERT_NE(query, nullptr);
    DWORD reason = 0;
    int count = 0;
    HMODULE module = query(&reason, &count);
    EXPECT_EQ(reason, DLL_PROCESS_ATTACH);
    EXPECT_EQ(count, 1);
    ASSERT_NE(module, nullptr);
    // The same handle for any address inside that library, and another one for this program.
    EXPECT_EQ(PlatformModuleOf(reinterpret_cast<const void*>(query)), module);
    EXPECT_NE(PlatformModuleOf(reinterpret_cast<const void*>(&ExecutableEntry)), module);
    dlclose(library);
}

TEST(HiddenProcedure, ReachesTheCopyALoadedLibraryUses)
{
    // The test switch lives in the one shared copy of the layer, so a plug-in loaded
    // after it is set sees the procedure missing too.
    PlatformHideProcedure("AcquireSRWLockShared");
    void* library = dlopen(ENTRY_FIXTURE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    typedef bool (*Finds)(const char*);
    auto finds = reinterpret_cast<Finds>(dlsym(library, "FixtureFindsProcedure"));
    ASSERT_NE(finds, nullptr);
    EXPECT_FALSE(finds("AcquireSRWLockShared"));
    EXPECT_TRUE(finds("AcquireSRWLockExclusive"));
    PlatformHideProcedure(nullptr);
    EXPECT_TRUE(finds("AcquireSRWLockShared"));
    dlclose(library);
}

TEST(EntryRoutine, RunsForTheProgramItself)
{
    EXPECT_EQ(executableReason, DLL_PROCESS_ATTACH);
    EXPECT_NE(executableModule, nullptr);
    EXPECT_EQ(PlatformModuleOf(reinterpret_cast<const void*>(&ExecutableEntry)), executableModule);
    EXPECT_EQ(PlatformModuleOf(nullptr), nullptr);
}
