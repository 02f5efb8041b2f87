// The file behind TRegistry on POSIX, and a seam that lets tests make its writes fail.
// Any thread may call these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

// $XDG_CONFIG_HOME/KIRVO/Ombrix.reg, or ~/.config/KIRVO/Ombrix.reg when the variable is unset,
// empty or not an absolute path. Empty when no home folder can be found.
std::string RegistryFilePath();

// Every block of every file that the store writes goes through this function, which has the
// contract of write(2). Tests swap it to fail a save part way, as a full disk would; the
// previous function is returned.
using RegistryWriteFunction = ssize_t (*)(int fd, const void* data, std::size_t size);
RegistryWriteFunction SetRegistryWriteFunction(RegistryWriteFunction function);

// How many times the store has parsed its file and replaced it, since the program started:
// tests see that a load parses once and a save writes once.
std::uint64_t RegistryFileParses();
std::uint64_t RegistryFileSaves();
