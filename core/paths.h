// Paths of documents as the program keeps them.
#pragma once

#include <string>

// path as an absolute path: itself when it starts with '/', else the current
// folder, a '/' and path, without the "./" steps at its start. Nothing else
// is resolved: a symbolic link stays the link the user named, and ".." stays
// (after a link it may not be the folder above the one written before it).
// Empty when the current folder cannot be had (removed, or too long).
std::string AbsolutePath(const std::string& path);
