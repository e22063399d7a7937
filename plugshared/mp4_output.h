// The end of an encode's MPEG-4 output, as both plug-ins write it: the file is written under
// its working name, closed, rewritten into the final name by the optimise pass, and the
// working file removed. From the close to the removal the MPEG-4 library holds the closed
// file for this process, so no other run can take it for a killed run's leftover.
#pragma once

#include "mp4.h"
#include "ripl_plugin.h"

// Closes file (null afterwards) and, when finished, rewrites it into finalPath; then removes
// the working file. EncodeFileError when the optimise pass fails (a close that failed, an
// item lost to memory among its causes) or when a finished encode has no file; the final
// name is left as it was then. Without a file and unfinished, nothing to do: EncodeOk.
EncodeStatus FinishMp4Output(bool finished, MP4FileHandle& file, const wchar_t* workingPath,
                             const wchar_t* finalPath);

// Closes file (null afterwards) and removes the working file; the final name is never
// touched.
void DiscardMp4Output(MP4FileHandle& file, const wchar_t* workingPath);
