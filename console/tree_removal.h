// Removing a folder with everything in it, never following a link out of
// it: links are removed as links, folders are entered by descriptor. Only
// system calls and fixed buffers, so that a signal handler can use it too.
#pragma once

// Removes everything below the open folder dirFd and closes it. Folders
// nested deeper than 32 levels are left.
void emptyFolderAt(int dirFd);

// Removes the folder at path and everything in it. A path that names a link
// removes nothing. False when the folder is still there afterwards.
bool removeTree(const char* path);
