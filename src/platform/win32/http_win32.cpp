#include "platform/win32/win32_util.h"

#include <winhttp.h>

#include <condition_variable>
#include <cwchar>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/http.h"
#include "platform/win32/services_win32.h"

namespace orvik::platform::win32 {
namespace {

class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle = nullptr) : m_handle(handle) {}
    ~InternetHandle() { reset(); }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET get() const { return m_handle; }
    void reset(HINTERNET handle = nullptr) {
        if (m_handle) WinHttpCloseHandle(m_handle);
        m_handle = handle;
    }
    // Forgets a handle that was closed elsewhere.
    void forget() { m_handle = nullptr; }

private:
    HINTERNET m_handle;
};

Error cancelled() { return Error::from_win32("WinHttp", ERROR_CANCELLED); }

// Closing a request from another thread aborts a synchronous WinHTTP call that waits on it.
// The watch closes it when the cancel flag is set or when the whole request's time is up
// (WinHTTP's own time-outs count per phase, so a slow trickle would never end).
class CancelWatch {
public:
    CancelWatch(const std::atomic<bool>* cancel, InternetHandle& request, uint32_t limit_ms)
        : m_cancel(cancel), m_request(request) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        m_thread = std::thread([this, raw = request.get(), deadline] {
            std::unique_lock<std::mutex> lock(m_lock);
            while (!m_done) {
                bool late = std::chrono::steady_clock::now() >= deadline;
                if ((m_cancel && m_cancel->load()) || late) {
                    WinHttpCloseHandle(raw);
                    m_closed = true;
                    m_timed_out = late && !(m_cancel && m_cancel->load());
                    return;
                }
                m_wake.wait_for(lock, std::chrono::milliseconds(50));
            }
        });
    }
    ~CancelWatch() { stop(); }
    // Ends the watch; true when it closed the request.
    bool stop() {
        if (m_thread.joinable()) {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_done = true;
            }
            m_wake.notify_all();
            m_thread.join();
            if (m_closed) m_request.forget();
        }
        return m_closed;
    }
    bool timed_out() const { return m_timed_out; }

private:
    const std::atomic<bool>* m_cancel;
    InternetHandle& m_request;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_done = false;
    bool m_closed = false;
    bool m_timed_out = false;
    std::thread m_thread;
};

class Win32Http final : public Http {
public:
    Result<HttpResponse> send(const HttpRequest& request) override {
        if (request.cancel && request.cancel->load()) return cancelled();
        std::wstring url = wide(request.url);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof(parts);
        parts.dwHostNameLength = static_cast<DWORD>(-1);
        parts.dwUrlPathLength = static_cast<DWORD>(-1);
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        parts.dwSchemeLength = static_cast<DWORD>(-1);
        if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return last_error("WinHttpCrackUrl");
        if (request.https_only && parts.nScheme != INTERNET_SCHEME_HTTPS)
            return Error(ErrorCode::InvalidArgument, "only https addresses are allowed", "http " + request.url);
        std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
        path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        if (path.empty()) path = L"/";

        InternetHandle session(WinHttpOpen(L"OrvikCleaner", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                           WINHTTP_NO_PROXY_BYPASS, 0));
        if (!session.get())  // systems before Windows 8.1 (and Wine) know only the default proxy
            session.reset(WinHttpOpen(L"OrvikCleaner", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
        if (!session.get()) return last_error("WinHttpOpen");
        int timeout = static_cast<int>(request.timeout_ms > 0x7FFFFFFF ? 0x7FFFFFFF : request.timeout_ms);
        WinHttpSetTimeouts(session.get(), timeout, timeout, timeout, timeout);

        InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
        if (!connection.get()) return last_error("WinHttpConnect");
        DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
        std::wstring method = wide(request.method);
        HINTERNET raw_request = WinHttpOpenRequest(connection.get(), method.c_str(), path.c_str(), nullptr,
                                                   WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
        if (!raw_request) return last_error("WinHttpOpenRequest");
        InternetHandle handle(raw_request);
        if (request.https_only) {
            // Also the default: a redirect from https to http is refused.
            DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
            WinHttpSetOption(raw_request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
        }
        CancelWatch watch(request.cancel, handle, request.timeout_ms);
        auto fail = [&](const char* call) -> Error {
            DWORD error = GetLastError();
            bool closed = watch.stop();
            if (closed && watch.timed_out()) return Error::from_win32(call, ERROR_WINHTTP_TIMEOUT);
            if (closed || (request.cancel && request.cancel->load())) return cancelled();
            return Error::from_win32(call, error);
        };

        for (const auto& [name, value] : request.headers) {
            std::wstring line = wide(name + ": " + value);
            if (!WinHttpAddRequestHeaders(raw_request, line.c_str(), static_cast<DWORD>(line.size()),
                                          WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
                return fail("WinHttpAddRequestHeaders");
        }
        DWORD body_size = static_cast<DWORD>(request.body.size());
        if (!WinHttpSendRequest(raw_request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                body_size ? const_cast<char*>(request.body.data()) : WINHTTP_NO_REQUEST_DATA, body_size,
                                body_size, 0))
            return fail("WinHttpSendRequest");
        if (!WinHttpReceiveResponse(raw_request, nullptr)) return fail("WinHttpReceiveResponse");

        HttpResponse response;
        DWORD status = 0, status_size = sizeof(status);
        if (!WinHttpQueryHeaders(raw_request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX))
            return fail("WinHttpQueryHeaders");
        response.status = static_cast<int>(status);
        if (request.on_response) {
            wchar_t length_text[32] = {};
            DWORD length_size = sizeof(length_text);
            std::optional<uint64_t> length;
            if (WinHttpQueryHeaders(raw_request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                                    length_text, &length_size, WINHTTP_NO_HEADER_INDEX)) {
                wchar_t* end = nullptr;
                unsigned long long parsed = wcstoull(length_text, &end, 10);
                if (end != length_text && *end == L'\0') length = parsed;
            }
            request.on_response(response.status, length);
        }

        std::vector<char> buffer(64 * 1024);
        for (;;) {
            if (request.cancel && request.cancel->load()) {
                watch.stop();
                return cancelled();
            }
            // Waits for data, then reads what came: a read of a full buffer could wait for bytes
            // a slow server has not sent yet.
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(raw_request, &available)) return fail("WinHttpQueryDataAvailable");
            if (available == 0) break;
            DWORD got = 0;
            DWORD want = available < buffer.size() ? available : static_cast<DWORD>(buffer.size());
            if (!WinHttpReadData(raw_request, buffer.data(), want, &got)) return fail("WinHttpReadData");
            if (got == 0) break;
            if (request.on_data)
                request.on_data(std::string_view(buffer.data(), got));
            else
                response.body.append(buffer.data(), got);
        }
        if (watch.stop()) return watch.timed_out() ? Error::from_win32("WinHttpReadData", ERROR_WINHTTP_TIMEOUT) : cancelled();
        return response;
    }
};

}  // namespace

std::unique_ptr<Http> make_http() { return std::make_unique<Win32Http>(); }

}  // namespace orvik::platform::win32
