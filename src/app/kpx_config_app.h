#pragma once
// The application object: runs start-up, the modal wizard and the release at
// exit in that order.

#include <string>

class CKPXConfigWizard;

class CKPXConfigApp {
public:
    // The process arguments; Qt keeps references to them for its lifetime.
    // The argument tail is taken here, before Qt removes the options it
    // knows from argv, so the wizard reads it exactly as typed.
    void SetArguments(int& argc, char** argv);

    // Runs the whole application; always false, so the process then ends.
    bool InitInstance();

    const std::string& CommandLineTail() const { return commandLineTail_; }

private:
    int* argc_ = nullptr;
    char** argv_ = nullptr;
    std::string commandLineTail_;
};

// Shows the wizard modally and releases the device and the log however it
// closed (Finish, Cancel, the close box or a signal; a signal during the job
// stops the job instead). Returns the dialog's result.
int RunWizard(CKPXConfigWizard& wizard);
