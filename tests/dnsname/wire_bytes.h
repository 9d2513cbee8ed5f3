// Helpers for writing wire-form names in tests.
#pragma once

#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// Wire form of a dotted name, built label by label without the code under test ("" is the root).
// Labels may not contain dots; use explicit bytes for anything unusual.
Bytes wire(const std::string& dotted);

// Concatenation of byte runs.
Bytes cat(std::initializer_list<Bytes> parts);
