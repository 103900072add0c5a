// The drivlet library (libdrivlet.so): the removable USB disks of the PC
// with their drive letters and USB hub and port positions, as one text.
//
//   char buffer[1 << 20] = {};
//   if (EnumUSBDiskList(buffer, sizeof buffer)) ... // "USB D Port_#0003.Hub_#0001|..."
//
// Each record is "USB " + drive letter + " " + "Port_#pppp.Hub_#hhhh" + "|";
// letters, ports and hubs follow platform/usb.h. Every call with a usable
// buffer also prints "System has N USB disk.\r\n" (N the removable volumes
// counted, at most twelve) on standard output. A null buffer or a length of
// 0 or less returns null and prints nothing; a buffer too small for the
// whole text and its terminating zero gets nothing written and null is
// returned (a cut text would be read at wrong offsets). Nothing is kept
// between calls.
#pragma once

#include <stdint.h>

extern "C" {

char* EnumUSBDiskList(char* buffer, int32_t length);

// The same below `root` in place of "/" (a prepared sysfs and proc tree).
char* EnumUSBDiskListAt(const char* root, char* buffer, int32_t length);

}
