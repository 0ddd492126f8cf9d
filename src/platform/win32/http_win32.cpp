#include "platform/win32/win32_util.h"

#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <functional>
#include <map>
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

// Adds each header line to a request, replacing one of the same name; false on the first refusal.
bool add_request_headers(HINTERNET request, const HttpHeaders& headers) {
    for (const auto& [name, value] : headers) {
        std::wstring line = wide(name + ": " + value);
        if (!WinHttpAddRequestHeaders(request, line.c_str(), static_cast<DWORD>(line.size()),
                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
            return false;
    }
    return true;
}

// Closing a request from another thread aborts a synchronous WinHTTP call that waits on it.
class CancelWatch {
public:
    CancelWatch(const std::atomic<bool>* cancel, InternetHandle& request)
        : CancelWatch(cancel ? std::function<bool()>([cancel] { return cancel->load(); }) : std::function<bool()>(),
                      request) {}
    CancelWatch(std::function<bool()> should_stop, InternetHandle& request)
        : m_should_stop(std::move(should_stop)), m_request(request) {
        if (!m_should_stop) return;
        m_thread = std::thread([this, raw = request.get()] {
            std::unique_lock<std::mutex> lock(m_lock);
            while (!m_done) {
                if (m_should_stop()) {
                    WinHttpCloseHandle(raw);
                    m_closed = true;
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

private:
    std::function<bool()> m_should_stop;
    InternetHandle& m_request;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_done = false;
    bool m_closed = false;
    std::thread m_thread;
};

struct UrlParts {
    std::wstring host;
    std::wstring path;
    INTERNET_PORT port = 0;
    bool secure = false;
};

Result<UrlParts> crack(const std::string& url_text) {
    std::wstring url = wide(url_text);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return last_error("WinHttpCrackUrl");
    UrlParts out;
    out.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    out.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    out.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (out.path.empty()) out.path = L"/";
    out.port = parts.nPort;
    out.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    return out;
}

// WinHTTP loads DLLs of its own by name when it first needs them: Wine's looked for crypt32
// beside the program, and a planted one ran.
void load_winhttp_dependencies() {
    static std::once_flag once;
    std::call_once(once, [] { load_from_system32({L"crypt32.dll", L"secur32.dll", L"dhcpcsvc.dll"}); });
}

// A session with the user agent; systems before Windows 8.1 (and Wine) know only the
// default proxy.
HINTERNET open_session(const std::wstring& agent) {
    load_winhttp_dependencies();
    HINTERNET session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session)
        session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
    return session;
}

class Win32Http final : public Http {
public:
    std::unique_ptr<HttpAgent> make_agent(const HttpAgentOptions& options) override;

    Result<HttpResponse> send(const HttpRequest& request) override {
        if (request.cancel && request.cancel->load()) return cancelled();
        auto url = crack(request.url);
        if (!url.ok()) return url.error();
        if (request.https_only && !url->secure)
            return Error(ErrorCode::InvalidArgument, "only https addresses are allowed", "http " + request.url);
        InternetHandle session(open_session(L"OrvikCleaner"));
        if (!session.get()) return last_error("WinHttpOpen");
        int timeout = static_cast<int>(request.timeout_ms > 0x7FFFFFFF ? 0x7FFFFFFF : request.timeout_ms);
        WinHttpSetTimeouts(session.get(), timeout, timeout, timeout, timeout);

        InternetHandle connection(WinHttpConnect(session.get(), url->host.c_str(), url->port, 0));
        if (!connection.get()) return last_error("WinHttpConnect");
        DWORD flags = url->secure ? WINHTTP_FLAG_SECURE : 0;
        std::wstring method = wide(request.method);
        HINTERNET raw_request = WinHttpOpenRequest(connection.get(), method.c_str(), url->path.c_str(), nullptr,
                                                   WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
        if (!raw_request) return last_error("WinHttpOpenRequest");
        InternetHandle handle(raw_request);
        if (request.https_only) {
            // Also the default: a redirect from https to http is refused.
            DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
            WinHttpSetOption(raw_request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
        }
        // WinHTTP's own time-outs count per phase, so a slow trickle would never end: the watch
        // also closes the request when the whole request's time is up.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(request.timeout_ms);
        auto late = [deadline] { return std::chrono::steady_clock::now() >= deadline; };
        const std::atomic<bool>* cancel = request.cancel;
        CancelWatch watch(std::function<bool()>([cancel, late] { return (cancel && cancel->load()) || late(); }), handle);
        auto fail = [&](const char* call) -> Error {
            DWORD error = GetLastError();
            bool closed = watch.stop();
            if (request.cancel && request.cancel->load()) return cancelled();
            if (closed && late()) return Error::from_win32(call, ERROR_WINHTTP_TIMEOUT);
            if (closed) return cancelled();
            return Error::from_win32(call, error);
        };

        if (!add_request_headers(raw_request, request.headers)) return fail("WinHttpAddRequestHeaders");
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
        if (watch.stop()) return late() && !(request.cancel && request.cancel->load())
                                     ? Error::from_win32("WinHttpReadData", ERROR_WINHTTP_TIMEOUT)
                                     : cancelled();
        return response;
    }
};

// The response head as lower-case names and values, in order.
HttpHeaders response_headers(HINTERNET request) {
    HttpHeaders headers;
    DWORD size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    if (size == 0) return headers;
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
        return headers;
    std::string text = narrow(std::wstring_view(raw.data(), size / sizeof(wchar_t)));
    size_t at = text.find("\r\n");  // after the status line
    while (at != std::string::npos) {
        size_t start = at + 2;
        at = text.find("\r\n", start);
        std::string line = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t value_start = line.find_first_not_of(" \t", colon + 1);
        size_t value_end = line.find_last_not_of(" \t");
        headers.emplace_back(std::move(name), value_start == std::string::npos
                                                   ? std::string()
                                                   : line.substr(value_start, value_end - value_start + 1));
    }
    return headers;
}

// One WinHTTP session: its connections stay alive between the agent's requests.
class Win32Agent final : public HttpAgent {
public:
    explicit Win32Agent(const HttpAgentOptions& options) {
        m_session.reset(open_session(wide(options.user_agent)));
        if (!m_session.get()) return;
        int response = static_cast<int>(options.response_timeout_ms);
        WinHttpSetTimeouts(m_session.get(), 0, static_cast<int>(options.connect_timeout_ms), response, response);
        DWORD per_server = options.max_idle_per_host;
        WinHttpSetOption(m_session.get(), WINHTTP_OPTION_MAX_CONNS_PER_SERVER, &per_server, sizeof(per_server));
    }

    Result<int> exchange(const HttpExchange& request) override {
        if (!m_session.get()) return Error::from_win32("WinHttpOpen", ERROR_INVALID_HANDLE);
        if (request.should_stop && request.should_stop()) return cancelled();
        auto url = crack(request.url);
        if (!url.ok()) return url.error();
        HINTERNET connection = connect(*url);
        if (!connection) return last_error("WinHttpConnect");
        std::wstring method = wide(request.method);
        HINTERNET raw = WinHttpOpenRequest(connection, method.c_str(), url->path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, url->secure ? WINHTTP_FLAG_SECURE : 0);
        if (!raw) return last_error("WinHttpOpenRequest");
        InternetHandle handle(raw);
        CancelWatch watch(request.should_stop, handle);
        auto fail = [&](const char* call) -> Error {
            DWORD error = GetLastError();
            if (watch.stop() || (request.should_stop && request.should_stop())) return cancelled();
            return Error::from_win32(call, error);
        };
        if (!add_request_headers(raw, request.headers)) return fail("WinHttpAddRequestHeaders");
        DWORD total = static_cast<DWORD>(request.body_length);
        if (!WinHttpSendRequest(raw, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, total, 0))
            return fail("WinHttpSendRequest");
        std::vector<char> buffer(64 * 1024);
        for (uint64_t sent = 0; sent < request.body_length;) {
            if (!request.body) return Error::other("no request body");
            auto got = request.body(buffer.data(), static_cast<size_t>(std::min<uint64_t>(buffer.size(), request.body_length - sent)));
            if (!got.ok()) {
                watch.stop();
                return got.error();
            }
            if (*got == 0) return Error::other("request body ended early");
            DWORD written = 0;
            if (!WinHttpWriteData(raw, buffer.data(), static_cast<DWORD>(*got), &written)) return fail("WinHttpWriteData");
            sent += *got;
        }
        if (!WinHttpReceiveResponse(raw, nullptr)) return fail("WinHttpReceiveResponse");
        DWORD status = 0, status_size = sizeof(status);
        if (!WinHttpQueryHeaders(raw, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                                 &status, &status_size, WINHTTP_NO_HEADER_INDEX))
            return fail("WinHttpQueryHeaders");
        if (request.on_head && !request.on_head(static_cast<int>(status), response_headers(raw)))
            return static_cast<int>(status);
        for (;;) {
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(raw, &available)) return fail("WinHttpQueryDataAvailable");
            if (available == 0) break;
            DWORD got = 0;
            DWORD want = available < buffer.size() ? available : static_cast<DWORD>(buffer.size());
            if (!WinHttpReadData(raw, buffer.data(), want, &got)) return fail("WinHttpReadData");
            if (got == 0) break;
            if (request.on_data && !request.on_data(std::string_view(buffer.data(), got))) return static_cast<int>(status);
        }
        if (watch.stop()) return cancelled();
        return static_cast<int>(status);
    }

private:
    HINTERNET connect(const UrlParts& url) {
        auto key = std::make_pair(url.host, url.port);
        auto it = m_connections.find(key);
        if (it != m_connections.end()) return it->second->get();
        HINTERNET connection = WinHttpConnect(m_session.get(), url.host.c_str(), url.port, 0);
        if (!connection) return nullptr;
        m_connections.emplace(key, std::make_unique<InternetHandle>(connection));
        return connection;
    }

    InternetHandle m_session;  // declared first: closed after its connections
    std::map<std::pair<std::wstring, INTERNET_PORT>, std::unique_ptr<InternetHandle>> m_connections;
};

}  // namespace

std::unique_ptr<HttpAgent> Win32Http::make_agent(const HttpAgentOptions& options) {
    return std::make_unique<Win32Agent>(options);
}

std::unique_ptr<Http> make_http() { return std::make_unique<Win32Http>(); }

}  // namespace orvik::platform::win32
