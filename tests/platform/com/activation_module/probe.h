// What the activation tests and the probe module agree on.
#pragma once

#include "platform/com/unknown.h"

// The two classes the probe serves (one implementation behind both).
QP_DEFINE_IID(CLSID_QpProbe, 0x6B1D3A40, 0x2C57, 0x4E0B, 0x9A, 0x1F, 0x53, 0x7C, 0x21, 0x0D, 0x84, 0x11);
QP_DEFINE_IID(CLSID_QpProbeTwin, 0x6B1D3A40, 0x2C57, 0x4E0B, 0x9A, 0x1F, 0x53, 0x7C, 0x21, 0x0D, 0x84, 0x12);
QP_DEFINE_IID(IID_IQpProbe, 0x6B1D3A40, 0x2C57, 0x4E0B, 0x9A, 0x1F, 0x53, 0x7C, 0x21, 0x0D, 0x84, 0x20);

struct IQpProbe : IUnknown {
  // The handle DllMain was given when the module was loaded.
  virtual void* STDMETHODCALLTYPE ModuleHandle() = 0;
};

// Environment of the test process, read by the probe's DllMain: a file to
// which it appends "attach\n" and "detach\n", and a switch that makes the
// attach fail.
#define QP_PROBE_LOG_ENV "QP_PROBE_LOG"
#define QP_PROBE_FAIL_ENV "QP_PROBE_FAIL_ATTACH"
