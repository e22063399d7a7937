// The ".aac" output's working file: created by this encode alone under its working name,
// held from its creation until it has taken the final name or been deleted, so that a
// second encode of the same name is refused at its open and nothing else can remove or
// replace the file meanwhile.
#pragma once

#include "win32/win32.h"

// Clears name by the leftover rule that the MPEG-4 working names follow too (a file nobody
// holds goes, a link, FIFO or socket goes as itself, never followed; a held file or a folder
// stays), then creates the file exclusively. INVALID_HANDLE_VALUE when it cannot be created,
// or when another encode holds the name.
HANDLE CreateWorkingFile(const wchar_t* name);

// Writes the file through to the disk and gives it the final name, replacing an older file
// in one step, then closes it. When that fails the file is deleted instead and the final
// name left as it was; false then. file is INVALID_HANDLE_VALUE afterwards.
bool PublishWorkingFile(HANDLE& file, const wchar_t* final);

// Deletes the file and closes it; file is INVALID_HANDLE_VALUE afterwards.
void DiscardWorkingFile(HANDLE& file);
