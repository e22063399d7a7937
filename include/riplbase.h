// riplbase: the host's base library. The tag object `ID3Helper` is opaque to the
// plug-ins, which read it only through these accessors (by key, ASCII).
#pragma once

#include <cstdint>

struct ID3Helper;

extern "C" {

// --- What the plug-ins call -------------------------------------------------
// A copy that outlives the original, or null when memory runs out. Free it with
// ID3Helper_Free. Byte strings are shared with the original, not copied: they never change.
ID3Helper* ID3Helper_Copy(const ID3Helper* tags);
void ID3Helper_Free(ID3Helper* tags);
// 0 when the key is absent.
uint32_t ID3Helper_GetDword(const ID3Helper* tags, const char* key);
// UTF-8 text owned by the tag object, or null when absent.
const char* ID3Helper_GetStr(const ID3Helper* tags, const char* key);
// NaN when absent.
float ID3Helper_GetFloat(const ID3Helper* tags, const char* key);
bool ID3Helper_IsNaN(float value);
// The key's bytes, with *size set; null only when the key holds no byte string (size
// untouched then). Handing them out takes no memory, so a value held is never answered
// with null. The bytes are read-only and stay valid until the caller releases them with
// ID3Helper_FreeBinary, even when the tag object is freed or the key set anew meanwhile.
// An empty byte string is a fixed address of size 0 that owns nothing (releasing it is
// harmless).
uint8_t* ID3Helper_GetBinary(const ID3Helper* tags, const char* key, uint32_t* size);
// Releases what ID3Helper_GetBinary handed out; null is ignored.
void ID3Helper_FreeBinary(uint8_t* data);
// Rounds a track gain to 0.01 dB and limits it to the range a player can apply.
float ReplayGain_RoundAndLimit(float gainDb);

// --- What the host calls to fill a tag object ------------------------------
ID3Helper* ID3Helper_Create(void);
// Setting replaces any earlier value of the key, whatever its kind.
bool ID3Helper_SetDword(ID3Helper* tags, const char* key, uint32_t value);
bool ID3Helper_SetStr(ID3Helper* tags, const char* key, const char* utf8);
bool ID3Helper_SetFloat(ID3Helper* tags, const char* key, float value);
bool ID3Helper_SetBinary(ID3Helper* tags, const char* key, const uint8_t* data, uint32_t size);
}
