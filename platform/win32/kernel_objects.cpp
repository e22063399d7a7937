/*
 * Keeps a process-wide table that turns handle values into shared kernel objects, together with
 * each thread's last error code. AddObject hands out a fresh key, FindObject lends the object to
 * its caller, and RemoveObject takes it out of the table, which CloseHandle does before calling
 * the object's Close. SetLastErrorFromErrno converts errno into the Windows code that GetLastError
 * later reads.
 */
#include "win32/kernel_objects.h"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace win32layer {
namespace {

// guard covers both objects and nextKey, so issuing a key and inserting under it happen as one
// step.
struct ObjectTable {
    std::mutex guard;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    // Multiples of 4 as on Windows; never 0 and never INVALID_HANDLE_VALUE.
    uintptr_t nextKey = 4;
};

ObjectTable& Table()
{
    // Never destroyed: handles may still be closed from static finalisers of other libraries.
    static ObjectTable* table = new ObjectTable;
    return *table;
}

// Each thread keeps its own code, starting at ERROR_SUCCESS, so one thread's failure never changes
// what another reads.
thread_local DWORD lastError = ERROR_SUCCESS;

}  // namespace

HANDLE AddObject(std::shared_ptr<KernelObject> object)
{
    ObjectTable& table = Table();
    std::lock_guard<std::mutex> hold(table.guard);
    uintptr_t key = table.nextKey;
    // nextKey only grows, so keys are never reused: the first three handles are 4, 8 and 12, and a
    // closed handle never comes back as a new object.
    table.nextKey += 4;
    table.objects.emplace(key, std::move(object));
    return reinterpret_cast<HANDLE>(key);
}

std::shared_ptr<KernelObject> FindObject(HANDLE handle)
{
    ObjectTable& table = Table();
    std::lock_guard<std::mutex> hold(table.guard);
    auto found = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    return found == table.objects.end() ? nullptr : found->second;
}

std::shared_ptr<KernelObject> RemoveObject(HANDLE handle)
{
    ObjectTable& table = Table();
    std::lock_guard<std::mutex> hold(table.guard);
    auto found = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (found == table.objects.end())
        return nullptr;
    // The pointer is moved out before the erase, so the caller gets the table's reference and not
    // an empty pointer.
    std::shared_ptr<KernelObject> object = std::move(found->second);
    table.objects.erase(found);
    return object;
}

void SetLastErrorFromErrno(int error)
{
    DWORD code;
    switch (error) {
    case 0:
        code = ERROR_SUCCESS;
        break;
    case ENOENT:
        code = ERROR_FILE_NOT_FOUND;
        break;
    case ENOTDIR:
        code = ERROR_PATH_NOT_FOUND;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        code = ERROR_ACCESS_DENIED;
        break;
    case EEXIST:
        code = ERROR_FILE_EXISTS;
        break;
    case EMFILE:
    case ENFILE:
        code = ERROR_TOO_MANY_OPEN_FILES;
        break;
    case ENOMEM:
        code = ERROR_NOT_ENOUGH_MEMORY;
        break;
    case ENOSPC:
    case EDQUOT:
        code = ERROR_DISK_FULL;
        break;
    case EFBIG:
        code = ERROR_FILE_TOO_LARGE;
        break;
    case ENAMETOOLONG:
        code = ERROR_FILENAME_EXCED_RANGE;
        break;
    case EBADF:
        code = ERROR_INVALID_HANDLE;
        break;
    case EINVAL:
        code = ERROR_INVALID_PARAMETER;
        break;
    case ELOOP:
        code = ERROR_INVALID_NAME;
        break;
    // Any errno not listed above, such as EIO, becomes ERROR_GEN_FAILURE.
    default:
        code = ERROR_GEN_FAILURE;
        break;
    }
    lastError = code;
}

}  // namespace win32layer

extern "C" DWORD GetLastError(void)
{
    return win32layer::lastError;
}

extern "C" void SetLastError(DWORD errorCode)
{
    win32layer::lastError = errorCode;
}

extern "C" BOOL CloseHandle(HANDLE object)
{
    std::shared_ptr<win32layer::KernelObject> removed = win32layer::RemoveObject(object);
    // A handle that is unknown or already closed finds nothing here, so closing the same value
    // twice fails the second time.
    if (!removed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Close runs after RemoveObject has released the table lock, so it may call back into the
    // table.
    return removed->Close() ? TRUE : FALSE;
}
