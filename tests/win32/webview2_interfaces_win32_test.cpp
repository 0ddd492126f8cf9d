// The WebView2 declarations the host makes without the SDK, held against a table written from
// the public interface documentation: each method's place in its interface's table and each
// interface's id. A method declared one place off compiles and calls the wrong function of
// the runtime; this test is where that shows.
#include <gtest/gtest.h>

#include <objbase.h>

#include <cstdint>
#include <cstddef>
#include <cstring>
#include <string>

#include "host/webview2/webview2_interfaces.h"

namespace orvik::host::webview2 {
namespace {

// The table slot of a virtual method, from its member pointer as the Itanium C++ ABI (which
// MinGW follows) stores it: one more than the slot's byte offset in the table; -1 for a
// method that is not virtual.
template <typename Class, typename Method>
long slot_of(Method Class::*method) {
    struct Representation {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    };
    static_assert(sizeof(method) == sizeof(Representation));
    Representation r;
    std::memcpy(&r, &method, sizeof r);
    if ((r.pointer & 1) == 0) return -1;
    return static_cast<long>((r.pointer - 1) / sizeof(void*));
}

struct SlotRow {
    const char* method;
    long declared;
    long documented;  // IUnknown's three methods come first
};

#define ORVIK_SLOT(Interface, Method, documented) \
    SlotRow { #Interface "::" #Method, slot_of(&Interface::Method), documented }

TEST(WebView2Interfaces, EveryMethodTheHostCallsSitsInItsDocumentedSlot) {
    const SlotRow rows[] = {
        ORVIK_SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller, 3),
        ORVIK_SLOT(ICoreWebView2Environment, CreateWebResourceResponse, 4),
        ORVIK_SLOT(ICoreWebView2Controller, put_IsVisible, 4),
        ORVIK_SLOT(ICoreWebView2Controller, put_Bounds, 6),
        ORVIK_SLOT(ICoreWebView2Controller, put_ZoomFactor, 8),
        ORVIK_SLOT(ICoreWebView2Controller, MoveFocus, 12),
        ORVIK_SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 23),
        ORVIK_SLOT(ICoreWebView2Controller, Close, 24),
        ORVIK_SLOT(ICoreWebView2Controller, get_CoreWebView2, 25),
        ORVIK_SLOT(ICoreWebView2Controller2, put_DefaultBackgroundColor, 27),
        ORVIK_SLOT(ICoreWebView2, get_Settings, 3),
        ORVIK_SLOT(ICoreWebView2, Navigate, 5),
        ORVIK_SLOT(ICoreWebView2, add_NavigationStarting, 7),
        ORVIK_SLOT(ICoreWebView2, add_ProcessFailed, 25),
        ORVIK_SLOT(ICoreWebView2, Reload, 31),
        ORVIK_SLOT(ICoreWebView2, PostWebMessageAsJson, 32),
        ORVIK_SLOT(ICoreWebView2, add_WebMessageReceived, 34),
        ORVIK_SLOT(ICoreWebView2, add_NewWindowRequested, 44),
        ORVIK_SLOT(ICoreWebView2, add_WebResourceRequested, 55),
        ORVIK_SLOT(ICoreWebView2, AddWebResourceRequestedFilter, 57),
        ORVIK_SLOT(ICoreWebView2, remove_WindowCloseRequested, 60),  // the last of the first version
        ORVIK_SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled, 6),
        ORVIK_SLOT(ICoreWebView2Settings, put_IsStatusBarEnabled, 10),
        ORVIK_SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled, 12),
        ORVIK_SLOT(ICoreWebView2Settings, put_AreHostObjectsAllowed, 16),
        ORVIK_SLOT(ICoreWebView2Settings, put_IsZoomControlEnabled, 18),
        ORVIK_SLOT(ICoreWebView2Settings3, put_AreBrowserAcceleratorKeysEnabled, 24),
        ORVIK_SLOT(ICoreWebView2WebResourceRequest, get_Uri, 3),
        ORVIK_SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request, 3),
        ORVIK_SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response, 5),
        ORVIK_SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source, 3),
        ORVIK_SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString, 5),
        ORVIK_SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri, 3),
        ORVIK_SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel, 8),
        ORVIK_SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, 6),
        ORVIK_SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind, 3),
        // The handlers the host implements: the runtime calls their Invoke right after IUnknown.
        ORVIK_SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke, 3),
        ORVIK_SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke, 3),
        ORVIK_SLOT(ICoreWebView2WebMessageReceivedEventHandler, Invoke, 3),
        ORVIK_SLOT(ICoreWebView2WebResourceRequestedEventHandler, Invoke, 3),
        ORVIK_SLOT(ICoreWebView2NavigationStartingEventHandler, Invoke, 3),
        ORVIK_SLOT(ICoreWebView2NewWindowRequestedEventHandler, Invoke, 3),
        ORVIK_SLOT(ICoreWebView2ProcessFailedEventHandler, Invoke, 3),
        ORVIK_SLOT(IUnknown, Release, 2),
    };
    for (const SlotRow& row : rows) EXPECT_EQ(row.declared, row.documented) << row.method;
}

#undef ORVIK_SLOT

TEST(WebView2Interfaces, EveryInterfaceIdIsTheDocumentedOne) {
    struct Row {
        const char* name;
        const IID& declared;
        const wchar_t* documented;
    };
    const Row rows[] = {
        {"ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler", kIidEnvironmentCompleted,
         L"{4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d}"},
        {"ICoreWebView2CreateCoreWebView2ControllerCompletedHandler", kIidControllerCompleted,
         L"{6c4819f3-c9b7-4260-8127-c9f5bde7f68c}"},
        {"ICoreWebView2WebMessageReceivedEventHandler", kIidWebMessageReceived, L"{57213f19-00e6-49fa-8e07-898ea01ecbd2}"},
        {"ICoreWebView2WebResourceRequestedEventHandler", kIidWebResourceRequested,
         L"{ab00b74c-15f1-4646-80e8-e76341d25d71}"},
        {"ICoreWebView2NavigationStartingEventHandler", kIidNavigationStarting, L"{9adbe429-f36d-432b-9ddc-f8881fbd76e3}"},
        {"ICoreWebView2NewWindowRequestedEventHandler", kIidNewWindowRequested, L"{d4c185fe-c81c-4989-97af-2d3fa7ab5651}"},
        {"ICoreWebView2ProcessFailedEventHandler", kIidProcessFailed, L"{79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1}"},
        {"ICoreWebView2ProcessFailedEventArgs", kIidProcessFailedArgs, L"{8155a9a4-1474-4a86-8cae-151b0fa6b8ca}"},
        {"ICoreWebView2Environment", kIidEnvironment, L"{b96d755e-0319-4e92-a296-23436f46a1fc}"},
        {"ICoreWebView2Controller", kIidController, L"{4d00c0d1-9434-4eb6-8078-8697a560334f}"},
        {"ICoreWebView2Controller2", kIidController2, L"{c979903e-d4ca-4228-92eb-47ee3fa96eab}"},
        {"ICoreWebView2", kIidWebView, L"{76eceacb-0462-4d94-ac83-423a6793775e}"},
        {"ICoreWebView2Settings", kIidSettings, L"{e562e4f0-d7fa-43ac-8d71-c05150499f00}"},
        {"ICoreWebView2Settings3", kIidSettings3, L"{fdb5ab74-af33-4854-84f0-0a631deb5eba}"},
    };
    for (const Row& row : rows) {
        IID documented{};
        ASSERT_EQ(IIDFromString(row.documented, &documented), S_OK) << row.name;
        EXPECT_TRUE(IsEqualIID(row.declared, documented)) << row.name;
    }
}

TEST(WebView2Interfaces, ValueTypesHaveTheirDocumentedLayout) {
    // COREWEBVIEW2_COLOR is four bytes A, R, G, B; EventRegistrationToken one 64-bit value.
    EXPECT_EQ(sizeof(Color), 4u);
    EXPECT_EQ(offsetof(Color, a), 0u);
    EXPECT_EQ(offsetof(Color, b), 3u);
    EXPECT_EQ(sizeof(EventToken), 8u);
}

}  // namespace
}  // namespace orvik::host::webview2
