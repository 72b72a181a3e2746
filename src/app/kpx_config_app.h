#pragma once
// The application object: runs start-up, the modal wizard and the release at
// exit in that order.

class CKPXConfigApp {
public:
    // The process arguments; Qt keeps references to them for its lifetime.
    void SetArguments(int& argc, char** argv) {
        argc_ = &argc;
        argv_ = argv;
    }

    // Runs the whole application; always false, so the process then ends.
    bool InitInstance();

private:
    int* argc_ = nullptr;
    char** argv_ = nullptr;
};
