// The last failure of an object (a native error code and its text) and its
// raise to the host as COM error info.
#pragma once

#include <string>

#include "platform/com/oleauto.h"

class ErrorRecord {
 public:
  // Replaces the record: the code and its text (the system's text for the
  // code, then "NativeErrorCode: <code> [label]", then CR LF).
  void SetNativeError(DWORD code, const char* label = nullptr);
  // Raises the record as the thread's error info, with the ProgID of the
  // class as source; returns the status for the code.
  HRESULT ReportError(REFCLSID clsid) const;
  // The record's text for a code (and optional label).
  static std::string FormatNativeError(DWORD code, const char* label = nullptr);

  DWORD Code() const { return code_; }
  const std::string& Text() const { return text_; }

 private:
  DWORD code_ = 0;
  std::string text_;
};

// 0x8007xxxx for codes below 0x10000, any other code unchanged.
HRESULT NativeErrorStatus(DWORD code);

// Sets the thread's error info: no interface id, the ProgID registered for
// the class as source (none when unregistered), the description. Failures
// are silent.
void RaiseErrorInfo(REFCLSID clsid, const OLECHAR* description);

// Raises a fixed text (in the thread's ANSI code page) without touching any
// record; returns the status (0 counts as none: 0x80020009).
HRESULT RaiseLiteralError(REFCLSID clsid, const char* text, HRESULT status = DISP_E_EXCEPTION);
