// Finding members by the names the viewer passes, and the one name an
// extracted member may take on disk.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive_member.h"

// Last path component of a stored name; "/" and the DOS "\" both separate.
// Empty for a directory entry ("docs/").
std::string lastComponent(std::string_view storedName);

bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Members whose full stored name equals query exactly; when there is none,
// those whose full name equals it without regard to case; then, in the same
// order, those whose last component does.
std::vector<std::size_t> matchMembers(const std::vector<Member>& members,
                                      std::string_view query);

// The member an update replaces: the one whose stored name equals fileName
// exactly, else the only one whose last component equals it without regard
// to case; nothing when there is no such member (the file is then added).
std::optional<std::size_t> memberToReplace(const std::vector<Member>& members,
                                           std::string_view fileName);

// The file name a member is extracted under, or nothing when its last
// component is empty, "." or "..".
std::optional<std::string> safeOutputName(std::string_view storedName);

// Splits a target that names a folder and a member in one ("DIR/MEMBER") at
// the longest stored name it ends with after a "/" (or that it equals, for
// the current folder), so that a stored name holding "/" or ".." stays the
// member's part and never turns into part of the folder. Without such a
// name, the split is at the last "/". Returns the folder and the member.
std::pair<std::string, std::string> splitFolderAndMember(
    const std::vector<Member>& members, std::string_view target);
