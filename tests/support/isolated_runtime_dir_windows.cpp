// Linked into every test program. On Windows device locks are named mutexes
// of the session ("Local\" + device id), not files in a folder, so there is
// no runtime folder to give each test process; the Windows test programs
// take no lock that another one could hold (tests/CMakeLists.txt lists them).
