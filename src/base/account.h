#pragma once
// Who runs the program where, for the update journal: the machine's host
// name and the account's name, empty when the system cannot tell.

#include <string>

std::string HostName();
std::string AccountName();
