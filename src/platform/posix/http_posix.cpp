// HTTP through libcurl: timeout, streaming of the body and cancellation.
#include <curl/curl.h>

#include <mutex>
#include <optional>

#include "platform/posix/services_posix.h"

namespace orvik::platform::posix {
namespace {

struct Transfer {
    const HttpRequest* request;
    HttpResponse* response;
    CURL* curl;
    bool announced = false;
};

// Tells the caller the final status and length once, before the first byte of the body.
void announce(Transfer& transfer) {
    if (transfer.announced) return;
    transfer.announced = true;
    if (!transfer.request->on_response) return;
    long status = 0;
    curl_off_t length = -1;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    transfer.request->on_response(static_cast<int>(status),
                                  length >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(length)) : std::nullopt);
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    size_t bytes = size * count;
    announce(*transfer);
    if (transfer->request->on_data)
        transfer->request->on_data(std::string_view(data, bytes));
    else
        transfer->response->body.append(data, bytes);
    return bytes;
}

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
    Transfer transfer{&request, &response, curl};
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout_ms));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (request.https_only) {
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    }
    // The simulated machine's own trusted roots (a test authority), beside the system's.
    std::string trusted;
    m_machine.read_config([&trusted](const Json& config) {
        auto it = config.find("trusted_certificates");
        if (it != config.end() && it->is_string()) trusted = it->get<std::string>();
    });
    if (!trusted.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, trusted.c_str());
    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        if (request.method == "POST") {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
        } else {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }

    CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK) announce(transfer);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    if (code == CURLE_ABORTED_BY_CALLBACK) return Error::from_code(ErrorCode::Cancelled, "http");
    if (code == CURLE_OPERATION_TIMEDOUT)
        return Error(ErrorCode::Io, "The operation timed out (os error 12002)", "http " + request.url);
    if (code != CURLE_OK) return Error(ErrorCode::Io, curl_easy_strerror(code), "http " + request.url);
    response.status = static_cast<int>(status);
    return response;
}

}  // namespace orvik::platform::posix
