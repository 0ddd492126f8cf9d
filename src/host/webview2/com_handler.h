// A completion or event handler of the web view, made from a function: the COM object the
// runtime calls back, counted by its references.
#pragma once

#include <atomic>
#include <functional>

#include "host/webview2/webview2_interfaces.h"

namespace orvik::host::webview2 {

template <typename Interface, typename... Args>
class Handler final : public Interface {
public:
    Handler(const IID& iid, std::function<HRESULT(Args...)> fn) : m_iid(iid), m_fn(std::move(fn)) {}

    HRESULT ORVIK_COM QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, m_iid)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG ORVIK_COM AddRef() override { return ++m_refs; }
    ULONG ORVIK_COM Release() override {
        ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    // No exception may unwind into the runtime, which is not C++.
    HRESULT ORVIK_COM Invoke(Args... args) override {
        try {
            return m_fn(args...);
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

private:
    IID m_iid;
    std::function<HRESULT(Args...)> m_fn;
    std::atomic<ULONG> m_refs{1};
};

// A new handler holding one reference: hand it to the runtime, then Release it.
template <typename Interface, typename... Args, typename F>
Interface* make_handler(const IID& iid, F fn) {
    return new Handler<Interface, Args...>(iid, std::function<HRESULT(Args...)>(std::move(fn)));
}

// Releases a COM pointer and clears it.
template <typename T>
void release(T*& pointer) {
    if (pointer) pointer->Release();
    pointer = nullptr;
}

}  // namespace orvik::host::webview2
