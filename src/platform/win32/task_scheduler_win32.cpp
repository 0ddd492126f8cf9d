// Task registration through the Task Scheduler's COM interface (ITaskService, Task Scheduler
// 2.0): the definition goes over as text, so no file sits between us and the scheduler. The two
// interfaces are declared here from their documented method order; only the methods we call
// have real signatures, the others keep their vtable places.
#include "platform/win32/win32_util.h"

#include <oaidl.h>
#include <objbase.h>

#include <cstring>

#include "platform/win32/services_win32.h"

namespace orvik::platform::win32 {

// Outside the anonymous namespace on purpose: an abstract type there that nothing in this file
// implements lets GCC prove its calls unreachable (and jump into nowhere at -O2).
namespace com {

struct TaskFolder : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Path(BSTR* path) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFolder(BSTR path, TaskFolder** folder) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFolders(LONG flags, IUnknown** folders) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateFolder(BSTR name, VARIANT sddl, TaskFolder** folder) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteFolder(BSTR name, LONG flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTask(BSTR path, IUnknown** task) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTasks(LONG flags, IUnknown** tasks) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteTask(BSTR name, LONG flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterTask(BSTR path, BSTR xml, LONG flags, VARIANT user, VARIANT password,
                                                   LONG logon_type, VARIANT sddl, IUnknown** task) = 0;
};

struct TaskService : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE GetFolder(BSTR path, TaskFolder** folder) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRunningTasks(LONG flags, IUnknown** tasks) = 0;
    virtual HRESULT STDMETHODCALLTYPE NewTask(DWORD flags, IUnknown** definition) = 0;
    virtual HRESULT STDMETHODCALLTYPE Connect(VARIANT server, VARIANT user, VARIANT domain, VARIANT password) = 0;
};

}  // namespace com

namespace {

using com::TaskFolder;
using com::TaskService;

// {0F87369F-A4E5-4CFC-BD3E-73E6154572DD}
constexpr CLSID kClsidTaskScheduler = {0x0f87369f, 0xa4e5, 0x4cfc, {0xbd, 0x3e, 0x73, 0xe6, 0x15, 0x45, 0x72, 0xdd}};
// {2FABA4C7-4DA9-4013-9697-20CC3FD40F85}
constexpr IID kIidTaskService = {0x2faba4c7, 0x4da9, 0x4013, {0x96, 0x97, 0x20, 0xcc, 0x3f, 0xd4, 0x0f, 0x85}};

constexpr LONG kTaskCreateOrUpdate = 6;
constexpr LONG kTaskLogonInteractiveToken = 3;

template <typename T>
class ComPtr {
public:
    ~ComPtr() {
        if (m_ptr) m_ptr->Release();
    }
    T** out() { return &m_ptr; }
    T* operator->() const { return m_ptr; }

private:
    T* m_ptr = nullptr;
};

class Bstr {
public:
    explicit Bstr(std::string_view utf8) : m_value(SysAllocString(wide(utf8).c_str())) {}
    ~Bstr() { SysFreeString(m_value); }
    operator BSTR() const { return m_value; }

private:
    BSTR m_value;
};

}  // namespace

Status register_task_definition(std::string_view name, std::string_view xml) {
    HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    struct Uninit {
        bool active;
        ~Uninit() {
            if (active) CoUninitialize();
        }
    } uninit{SUCCEEDED(init)};  // a thread already in another apartment keeps it

    ComPtr<TaskService> service;
    HRESULT hr = CoCreateInstance(kClsidTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, kIidTaskService,
                                  reinterpret_cast<void**>(service.out()));
    if (FAILED(hr)) return hresult_error("CoCreateInstance(TaskScheduler)", hr);
    VARIANT none;
    std::memset(&none, 0, sizeof(none));
    VariantInit(&none);
    hr = service->Connect(none, none, none, none);
    if (FAILED(hr)) return hresult_error("ITaskService::Connect", hr);
    ComPtr<TaskFolder> root;
    Bstr root_path("\\");
    hr = service->GetFolder(root_path, root.out());
    if (FAILED(hr)) return hresult_error("ITaskService::GetFolder", hr);
    ComPtr<IUnknown> registered;
    // The principal (user and run level) comes from the definition itself.
    Bstr task_name(name), definition(xml);
    hr = root->RegisterTask(task_name, definition, kTaskCreateOrUpdate, none, none, kTaskLogonInteractiveToken, none,
                            registered.out());
    if (FAILED(hr)) return hresult_error("ITaskFolder::RegisterTask", hr);
    return {};
}

}  // namespace orvik::platform::win32
