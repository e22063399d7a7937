// Helpers for the library's tests: a fresh temporary folder per test, whole-file
// reads, and the tests' own box reader that finds a box's bytes by path.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/command.h"
#include "common/temp_folder.h"
#include "common/whole_file.h"

using testcommon::ReadBytes;
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> Bytes(std::initializer_list<int> values);
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts);

// The whole box (header included) at "moov.udta.meta.ilst.\xA9lyr"; index picks
// among boxes of one type with "type[n]". Empty when absent.
std::vector<uint8_t> FindBox(const std::vector<uint8_t>& file, const std::string& path);
// Top-level box types in file order.
std::vector<std::string> TopLevelTypes(const std::vector<uint8_t>& file);
// A box: 32-bit size, type, payload.
std::vector<uint8_t> Box(const char* type, const std::vector<uint8_t>& payload);
// Appends a box to 'moov', which must end the file (as in the library's
// temporary files), and grows its size.
void AppendToMoov(std::vector<uint8_t>* file, const std::vector<uint8_t>& box);
