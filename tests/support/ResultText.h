#pragma once
// Outcomes as the texts tests compare: the empty text for success, else the error, so a test
// states what it expects with one EXPECT_EQ and shows the error when it fails.

#include <string>

#include "foundation/Result.h"

namespace quarrytide {

template <typename T> std::string errorText(const Result<T>& result) { return result ? std::string() : result.error(); }

// A store read as a found flag with its error text beside it: found is false for an absent name
// and for a failed read, and error is empty unless the read failed.
inline bool foundOrError(const Result<bool>& read, std::string& error)
{
    error = errorText(read);
    return read && *read;
}

} // namespace quarrytide
