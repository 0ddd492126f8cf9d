// HTTP through libcurl: timeout, streaming of the body and cancellation.
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/posix/services_posix.h"

namespace orvik::platform::posix {
namespace {

// Handed to both callbacks as their user pointer. It borrows send()'s request and its local
// response, so it is valid only while that call runs.
struct Transfer {
    const HttpRequest* request;
    HttpResponse* response;
};

// The body goes either to on_data or into response.body, so a streaming caller gets an empty body
// back. Returning a count other than the one received would make libcurl fail the transfer.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    size_t bytes = size * count;
    if (transfer->request->on_data)
        transfer->request->on_data(std::string_view(data, bytes));
    else
        transfer->response->body.append(data, bytes);
    return bytes;
}

// A non-zero return makes curl_easy_perform end with CURLE_ABORTED_BY_CALLBACK, which send() turns
// into Cancelled.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    const auto* cancel = transfer->request->cancel;
    return cancel && cancel->load() ? 1 : 0;
}

}  // namespace

Result<HttpResponse> CurlHttp::send(const HttpRequest& request) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (request.cancel && request.cancel->load()) return Error::from_code(ErrorCode::Cancelled, "http");

    CURL* curl = curl_easy_init();
    if (!curl) return Error::other("curl_easy_init failed");
    HttpResponse response;
    Transfer transfer{&request, &response};
    curl_slist* headers = nullptr;
    // curl_slist_append copies the text, so the temporary string may die at once.
    for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals for its timeouts, which does not work with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Limits the whole transfer, body included; 0 means no limit.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout_ms));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // Progress callbacks are off by default; without this on_progress would not run and a cancel
    // would go unnoticed.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        if (request.method == "POST") {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
        } else {
            // Replaces only the method word; the body options below still make libcurl send it
            // like a POST.
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        // libcurl keeps this pointer without copying, so request.body must stay unchanged until
        // the transfer ends. The explicit size below lets the body contain NUL bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }

    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    // Must be read before the cleanup frees the handle; it stays 0 when no answer came.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    if (code == CURLE_ABORTED_BY_CALLBACK) return Error::from_code(ErrorCode::Cancelled, "http");
    if (code == CURLE_OPERATION_TIMEDOUT)
        return Error(ErrorCode::Io, "The operation timed out (os error 12002)", "http " + request.url);
    // Only transport failures end here: a 404 or 500 is a completed transfer and returns as a
    // normal response with that status.
    if (code != CURLE_OK) return Error(ErrorCode::Io, curl_easy_strerror(code), "http " + request.url);
    response.status = static_cast<int>(status);
    return response;
}

}  // namespace orvik::platform::posix

namespace orvik::platform::posix {
namespace {

// One easy handle in one multi handle per agent: the multi handle keeps the agent's
// connections alive between requests, and its poll loop lets a stop end a transfer within
// 50 ms even while nothing arrives.
class CurlAgent final : public HttpAgent {
public:
    // Creation never reports a failure itself: either handle may be null, and exchange() checks
    // both.
    explicit CurlAgent(const HttpAgentOptions& options)
        : m_options(options), m_curl(curl_easy_init()), m_multi(curl_multi_init()) {
        if (m_multi) curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, static_cast<long>(options.max_idle_connections));
    }
    // perform() takes the easy handle out of the multi handle before returning, so here the two
    // can be freed one after the other.
    ~CurlAgent() override {
        if (m_curl) curl_easy_cleanup(m_curl);
        if (m_multi) curl_multi_cleanup(m_multi);
    }
    CurlAgent(const CurlAgent&) = delete;
    CurlAgent& operator=(const CurlAgent&) = delete;

    // Runs one request on the agent's single easy handle, passing head and body to the request's
    // callbacks and returning only the status. No lock guards the handles, so calls on one agent
    // must not overlap.
    Result<int> exchange(const HttpExchange& request) override {
        if (!m_curl || !m_multi) return Error::other("curl_easy_init failed");
        CURL* curl = m_curl;
        // Clears the options of the previous request, such as a custom method, but leaves live
        // connections open for reuse. Every option therefore has to be set again below.
        curl_easy_reset(curl);
        State state{&request, &m_options};
        state.started = std::chrono::steady_clock::now();
        curl_slist* headers = nullptr;
        for (const auto& [name, value] : request.headers)
            headers = curl_slist_append(headers, (name + ": " + value).c_str());
        // A name with a colon and no value tells libcurl to leave out the header it would add
        // itself.
        headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip before a body

        curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, m_options.user_agent.c_str());
        // Covers connecting only. The wait for the head is limited in on_progress, and the body
        // has no time limit. Redirects are not followed here, so the caller sees a 3xx status.
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connect_timeout_ms));
        curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, static_cast<long>(m_options.max_idle_connections));
        curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, static_cast<long>(m_options.idle_seconds));
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 64L * 1024);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header_line);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, on_socket);
        if (request.method == "GET") {
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        } else {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            // POST mode stays on for other methods, so the body still comes from on_read and only
            // the method word changes.
            if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body_length));
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_read);
            curl_easy_setopt(curl, CURLOPT_READDATA, &state);
        }
        CURLcode code = perform(curl, state);
        curl_slist_free_all(headers);
        // Checked first: a callback that returned 0 makes libcurl report a write error, but the
        // caller asked for that end, so it counts as success.
        if (state.ended_by_caller) return state.status;
        if (state.stopped) return Error::from_code(ErrorCode::Cancelled, "http");
        // An overdue head is ended by on_progress, which libcurl reports as an aborted callback;
        // only the flag shows that it was a timeout.
        if (code == CURLE_OPERATION_TIMEDOUT || state.head_timed_out)
            return Error(ErrorCode::Io, "The operation timed out (os error 12002)", "http " + request.url);
        if (code != CURLE_OK) return Error(ErrorCode::Io, curl_easy_strerror(code), "http " + request.url);
        return state.status;
    }

private:
    static constexpr int kPollMs = 50;

    // Lives on exchange()'s stack for one request. The flags record why a callback ended the
    // transfer, which the CURLcode alone does not tell.
    struct State {
        const HttpExchange* request;
        const HttpAgentOptions* options;
        std::chrono::steady_clock::time_point started;
        int status = 0;
        HttpHeaders headers;
        bool head_done = false;
        bool ended_by_caller = false;
        bool stopped = false;
        bool head_timed_out = false;
    };

    // libcurl calls this once per complete head line. A status line starts a head, "Content-Type:
    // text/html" becomes {"content-type", "text/html"}, and the empty line closes the head.
    static size_t on_header_line(char* data, size_t size, size_t count, void* user) {
        auto* state = static_cast<State*>(user);
        size_t bytes = size * count;
        std::string_view line(data, bytes);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.rfind("HTTP/", 0) == 0) {
            // A second status line follows an interim answer, for example 103 before 200; the
            // headers of the first must not mix with the final ones.
            state->headers.clear();
            size_t space = line.find(' ');
            // In "HTTP/1.1 200 OK" the space is at 8, so the three characters from 9 on give 200.
            state->status = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
            return bytes;
        }
        if (line.empty()) {
            if (state->status >= 100 && state->status < 200) return bytes;  // an interim answer
            state->head_done = true;
            if (state->request->on_head && !state->request->on_head(state->status, state->headers)) {
                state->ended_by_caller = true;
                // Even the empty line counts its line ending in bytes, so 0 differs from it and
                // libcurl stops.
                return 0;
            }
            return bytes;
        }
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) return bytes;
        std::string name(line.substr(0, colon));
        // Names are compared without regard to case in HTTP. The cast is needed because tolower is
        // undefined for negative values.
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        state->headers.emplace_back(std::move(name), std::string(value));
        return bytes;
    }

    // Without on_data the body is still read to its end and dropped.
    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* state = static_cast<State*>(user);
        size_t bytes = size * count;
        if (state->request->on_data && !state->request->on_data(std::string_view(data, bytes))) {
            state->ended_by_caller = true;
            return 0;
        }
        return bytes;
    }

    // Keeps little unsent data in the kernel: a body piece handed to the socket is then about
    // to go out, so bytes counted when handed out follow the link (sent but unacknowledged
    // data still grows with the connection's window).
    static int on_socket(void*, curl_socket_t socket, curlsocktype purpose) {
        if (purpose == CURLSOCKTYPE_IPCXN) {
            // The result is ignored on purpose: this only tunes buffering, and the transfer works
            // without it.
            int low_water = 128 * 1024;
            (void)setsockopt(socket, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &low_water, sizeof(low_water));
        }
        return CURL_SOCKOPT_OK;
    }

    // Returning 0 tells libcurl that the body is over. An abort sets neither stop flag, so
    // exchange() reports it as an Io error, not as Cancelled.
    static size_t on_read(char* buffer, size_t size, size_t count, void* user) {
        auto* state = static_cast<State*>(user);
        if (!state->request->body) return CURL_READFUNC_ABORT;
        auto got = state->request->body(buffer, size * count);
        if (!got.ok()) return CURL_READFUNC_ABORT;
        return *got;
    }

    // Called at least once a second while a transfer waits, and after every piece.
    static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* state = static_cast<State*>(user);
        if (state->request->should_stop && state->request->should_stop()) {
            state->stopped = true;
            return 1;
        }
        if (!state->head_done) {
            auto waited = std::chrono::steady_clock::now() - state->started;
            // Counted from the start of exchange(), so sending the body uses up this time too:
            // 10000 and 30000 ms give the head 40 s.
            auto limit = std::chrono::milliseconds(state->options->connect_timeout_ms + state->options->response_timeout_ms);
            if (waited > limit) {
                state->head_timed_out = true;
                return 1;
            }
        }
        return 0;
    }

    CURLcode perform(CURL* curl, State& state) {
        if (curl_multi_add_handle(m_multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
        CURLcode result = CURLE_OK;
        bool finished = false;
        while (!finished) {
            int running = 0;
            if (curl_multi_perform(m_multi, &running) != CURLM_OK) {
                result = CURLE_RECV_ERROR;
                break;
            }
            int left = 0;
            // The message belongs to the multi handle and is lost once the easy handle is removed,
            // so the result is copied out here.
            while (CURLMsg* message = curl_multi_info_read(m_multi, &left))
                if (message->msg == CURLMSG_DONE && message->easy_handle == curl) {
                    result = message->data.result;
                    finished = true;
                }
            if (finished || running == 0) break;
            // Called directly as well, because libcurl calls it too rarely while a transfer is
            // idle to stop it promptly.
            if (on_progress(&state, 0, 0, 0, 0) != 0) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            // Returns early on socket activity and otherwise sleeps the full time even without
            // sockets, so the loop does not spin.
            curl_multi_poll(m_multi, nullptr, 0, kPollMs, nullptr);
        }
        // Reached from every exit of the loop: the handle must be out before the next exchange()
        // can add it again. Its connection stays in the multi handle's cache.
        curl_multi_remove_handle(m_multi, curl);
        return result;
    }

    HttpAgentOptions m_options;
    CURL* m_curl;
    CURLM* m_multi;
};

}  // namespace

std::unique_ptr<HttpAgent> CurlHttp::make_agent(const HttpAgentOptions& options) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return std::make_unique<CurlAgent>(options);
}

}  // namespace orvik::platform::posix
