// The 148 standard genre names (ID3v1 with Winamp's extensions), in order: the one table
// behind the MPEG-4 'gnre' item and the ID3v1 genre byte. Part of the small library of tag
// tables (mp4_tag_tables), so that the ID3 writer takes it without the rest of the MPEG-4
// library.
#pragma once

extern const char* const MP4GenreNames[148];
// Index of the name in the table (letter case ignored), or -1.
int MP4GenreIndex(const char* name);
