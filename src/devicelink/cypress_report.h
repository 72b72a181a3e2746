#pragma once
// The driver-level error report written after every failed transfer: the
// endpoint's status codes and the thread's last error, twice in a row so that
// codes that change right after a failure show in the second line.

class UsbEndpoint;

// Binding a device switches the report to its long form (with the USBD status
// text and the thread's last error). The record is never cleared in the
// program; tests reset it.
void RecordBoundDevice();
bool DeviceBound();
void ResetBoundDeviceForTest();

void CypressErrorReport(const char* operation, const UsbEndpoint& endpoint);
