// Finding members by the names the viewer passes, and the one name an
// extracted member may take on disk.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archivers/archive_member.h"

// Last path component of a stored name; "/" and the DOS "\" both separate.
// Empty for a directory entry ("docs/").
std::string lastComponent(std::string_view storedName);

bool equalsIgnoringCase(std::string_view a, std::string_view b);

// A stored name as the listings give it after the TAB, one line whatever
// the name holds: each control byte (below 0x20, and 0x7F) is written as
// "%" and two upper-case hex digits, and a "%" that would read as such an
// escape (followed by the digits of a control byte or of "%" itself, 25) is
// written "%25". Every other name is given as it is.
std::string listedName(std::string_view storedName);
// The same, appended to out.
void appendListedName(std::string& out, std::string_view storedName);

// The stored name a listed name stands for: the inverse of listedName.
std::string storedNameOf(std::string_view listedName);

// Members named by query, which may be the stored name or its listed form.
// Members whose full stored name equals query exactly; when there is none,
// those whose full name equals it without regard to case; then, in the same
// order, those whose last component does.
std::vector<std::size_t> matchMembers(const std::vector<Member>& members,
                                      std::string_view query);

// The member an update replaces: the one whose stored name equals fileName
// (or what fileName stands for as a listed name) exactly, else the only one
// whose last component equals it without regard to case; nothing when there is
// no such member (the file is then added).
std::optional<std::size_t> memberToReplace(const std::vector<Member>& members,
                                           std::string_view fileName);

// The member an update with the file at filePath replaces: the one whose
// stored name (or its listed form) is the longest that filePath ends with
// after a "/", so that a copy kept at DIR/sub/inner.zip replaces the member
// "sub/inner.zip" and no other "inner.zip"; without such a member, the one
// memberToReplace finds for the file's own name.
std::optional<std::size_t> memberUpdatedBy(const std::vector<Member>& members,
                                           std::string_view filePath);

// The file name a member is extracted under: the last component of its
// listed name (so that a caller finds the copy by the name it was given,
// and no control byte reaches a file name), or nothing when that is empty,
// "." or "..".
std::optional<std::string> safeOutputName(std::string_view storedName);

// Splits a target that names a folder and a member in one ("DIR/MEMBER").
// The member part is a whole stored name (or its listed form, in any case)
// that the target ends with after a "/", or that it equals (the current
// folder, "."); of those splits the one with the deepest folder is taken
// whose folder part is a plain path (no "." or ".." component, no empty one)
// and which isFolder accepts. A member is therefore never found by a name
// that reaches into the folder part, and the file lands in the folder the
// target gives or below it, never above: with members "foo" and "t/foo",
// "DIR/t/foo" is "foo" in DIR/t when that folder exists. Without such a
// split, the split is at the last "/". Returns the folder and the member.
std::pair<std::string, std::string> splitFolderAndMember(
    const std::vector<Member>& members, std::string_view target,
    const std::function<bool(const std::string&)>& isFolder);
