// HTTP through libcurl: timeout, streaming of the body and cancellation.
#include <curl/curl.h>

#include <mutex>

#include "platform/posix/services_posix.h"

namespace orvik::platform::posix {
namespace {

struct Transfer {
    const HttpRequest* request;
    HttpResponse* response;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    size_t bytes = size * count;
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
    Transfer transfer{&request, &response};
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
