// The one life of an encode and of a settings panel, as both plug-ins' exports run them:
// each body behind the export barrier, the handle the host gets, and what a call cut short
// leaves. An encode is a plug-in's context record, created by its open and ended by the one
// function that releases it wherever it stands.
#pragma once

#include "export_barrier.h"
#include "mp4.h"
#include "panel_lists.h"
#include "ripl_plugin.h"
#include "win32/win32.h"

// Context: the plug-in's per-encode record, whose `writeFailed` marks audio that did not
// reach the output whole. Release: ends an encode wherever it stands (the working file
// deleted, everything the context holds released).
template <class Context, void (*Release)(Context*) noexcept>
struct EncodeLifecycle {
    // The open: the host's variable names no encode until one exists, so that a cut-short
    // open never releases whatever it held before; cut short, the context the open had
    // handed out is released and the host gets none.
    template <typename Body>
    static int Open(void** handle, Body&& open) noexcept
    {
        if (handle)
            *handle = nullptr;
        return ExportBarrier(static_cast<int>(EncodeOutOfMemory), open, [handle] {
            if (handle) {
                Release(static_cast<Context*>(*handle));
                *handle = nullptr;
            }
        });
    }

    // A compress call cut short may have lost audio: the encode can only be abandoned.
    template <typename Body>
    static int Compress(void* handle, Body&& compress) noexcept
    {
        return ExportBarrier(static_cast<int>(EncodeWriteError), compress, [handle] {
            if (auto* context = static_cast<Context*>(handle))
                context->writeFailed = true;
        });
    }

    // Cut short, the close still ends the encode: nothing of it is left, and a finished
    // encode learns that its file was not made.
    template <typename Body>
    static int Close(bool finished, void* handle, Body&& close) noexcept
    {
        return ExportBarrier(static_cast<int>(finished ? EncodeFileError : EncodeOk), close,
                             [handle] { Release(static_cast<Context*>(handle)); });
    }
};

// Deletes an encode's working file as the encode is released without it: through discard,
// which closes and deletes it, while it is open; through the MPEG-4 library's hold when a
// finish that had closed it was cut short (closedOnDisk). A ".aac" file stays open until it
// is published, and a name the library does not hold for this process is left alone.
template <typename Discard>
void RemoveWorkingFile(bool open, bool closedOnDisk, const wchar_t* workingPath,
                       Discard&& discard) noexcept
{
    RunIgnoringExceptions([&] {
        if (open)
            discard();
        else if (closedOnDisk)
            MP4RemoveFile(PlatformPathToUtf8(workingPath).c_str());
    });
}

// The settings panel's open: the host's variable names no panel until one exists; cut
// short, the panel the open had handed out is destroyed and the host gets none. Without a
// place for the handle nothing opens.
template <class Panel, typename Body>
void OpenPanel(void** panelOut, Body&& open) noexcept
{
    if (panelOut == nullptr)
        return;
    *panelOut = nullptr;
    ExportBarrierWithoutResult(open, [panelOut] {
        DestroyPanel<Panel>(*panelOut);
        *panelOut = nullptr;
    });
}
