#pragma once
// The driver-level error report written after every failed transfer: the
// driver's status codes of the failure and the thread's last error, twice in
// a row so that codes that change right after a failure show in the second
// line.

struct UsbTransferResult;

// Binding a device switches the report to its long form (with the USBD status
// text and the thread's last error). The record is never cleared in the
// program; tests reset it.
void RecordBoundDevice();
bool DeviceBound();
void ResetBoundDeviceForTest();

// The long form names the backend's own status (the result's detail) after
// the USBD status text when there is one.
void CypressErrorReport(const char* operation, const UsbTransferResult& result);
