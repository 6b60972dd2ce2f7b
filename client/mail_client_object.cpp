// The MailClient object a host holds: a shell that owns the reference
// count and one share of the client. The client's interfaces live in the
// client and send their IUnknown calls here, so the host sees one object;
// the new-mail wait worker holds a share of its own, which keeps the client
// (its connection, transcript and wait state) alive until the worker ends
// without keeping the host's object alive.
#include <atomic>
#include <memory>
#include <new>

#include "client/mail_client.h"
#include "frame/module.h"

namespace {

// The client as the shell makes it: IUnknown goes to the controlling
// unknown (the shell, or the outer object of an aggregate).
class SharedMailClient final : public qp::gen::Bounded<CMailClient> {
 public:
  // One module lock while the client lives: the worker may hold the last
  // share, so this can be let go on its thread.
  explicit SharedMailClient(IUnknown* controlling) : controlling_(controlling) { qp::frame::Module().Lock(); }
  ~SharedMailClient() override { qp::frame::Module().Unlock(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return controlling_->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return controlling_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return controlling_->Release(); }

 private:
  IUnknown* controlling_;  // not counted: it owns this client
};

// The identity of the object (its non-delegating IUnknown when aggregated).
class MailClientShell final : public IUnknown {
 public:
  // The module lock is the client's, which outlives the shell.
  MailClientShell() = default;
  ~MailClientShell() = default;
  MailClientShell(const MailClientShell&) = delete;
  MailClientShell& operator=(const MailClientShell&) = delete;

  void Make(IUnknown* controlling) { client_ = std::make_shared<SharedMailClient>(controlling); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown) return qp::frame::HandOut(static_cast<IUnknown*>(this), ppv);
    return qp::frame::HandOut(client_->GetInterface(riid), ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) {
      client_->HostReleased();
      delete this;  // drops this share; a running worker keeps its own
    }
    return left;
  }

 private:
  std::atomic<ULONG> refs_{0};
  std::shared_ptr<CMailClient> client_;
};

}  // namespace

namespace qp::frame {

template <>
HRESULT CreateObject<CMailClient>(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  auto* shell = new (std::nothrow) MailClientShell();
  if (!shell) return E_OUTOFMEMORY;
  try {
    shell->Make(outer ? outer : shell);
  } catch (const std::bad_alloc&) {
    delete shell;
    return E_OUTOFMEMORY;
  }
  // The reference around the query keeps the shell alive if the query fails.
  shell->AddRef();
  HRESULT hr = shell->QueryInterface(riid, ppv);
  shell->Release();
  return hr;
}

}  // namespace qp::frame
