// The gtk host's pages: the web views, the orvik: and asset: schemes, the calls pages make
// and the events sent to them.
#include <libsoup/soup.h>

#include "host/gtk/gtk_impl.h"
#include "host/page_calls.h"

namespace orvik::host::gtk {
namespace {

std::string js_string(std::string_view text) { return Json(std::string(text)).dump(); }

}  // namespace

void GtkHost::Impl::register_schemes() {
    context = webkit_web_context_new();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, "orvik", &Impl::on_page_request, this, nullptr);
    webkit_web_context_register_uri_scheme(context, "asset", &Impl::on_asset_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const char* scheme : {"orvik", "asset"}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
}

WebKitWebView* GtkHost::Impl::make_web_view(View* v) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "orvik", nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::orvik", G_CALLBACK(on_script_message), v);
    auto* web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                             manager, nullptr));
    g_object_unref(manager);
    WebKitSettings* settings = webkit_web_view_get_settings(web);
    webkit_settings_set_enable_developer_extras(settings, g_getenv("ORVIK_DEVTOOLS") != nullptr);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(web, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(web, "button-press-event", G_CALLBACK(on_button_press), v);
    g_signal_connect(web, "load-changed", G_CALLBACK(on_load_changed), v);
    g_object_set_data(G_OBJECT(web), "orvik-host", this);
    return web;
}

gboolean GtkHost::Impl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // The windows show only the embedded pages.
        if (!uri || !g_str_has_prefix(uri, kPageOrigin)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

gboolean GtkHost::Impl::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* v = static_cast<View*>(data);
    if (v->last_press) gdk_event_free(v->last_press);
    v->last_press = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
    return FALSE;
}

void GtkHost::Impl::on_load_changed(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
    auto* v = static_cast<View*>(data);
    if (event != WEBKIT_LOAD_FINISHED || v->label != "main" || v->painted) return;
    auto* self = static_cast<Impl*>(g_object_get_data(G_OBJECT(web), "orvik-host"));
    if (!self->options.on_main_painted) return;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(web));
    if (!clock) return;
    // The first frame painted after the page finished loading.
    g_signal_connect(clock, "after-paint", ORVIK_CALLBACK(+[](GdkFrameClock* c, gpointer d) {
                         auto* view = static_cast<View*>(d);
                         auto* host = static_cast<Impl*>(g_object_get_data(G_OBJECT(view->web), "orvik-host"));
                         g_signal_handlers_disconnect_by_data(c, d);
                         if (view->painted) return;
                         view->painted = true;
                         if (host->options.on_main_painted) host->options.on_main_painted();
                     }),
                     v);
    gtk_widget_queue_draw(GTK_WIDGET(web));
}

gboolean GtkHost::Impl::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) {
    auto* v = static_cast<View*>(data);
    auto* self = static_cast<Impl*>(g_object_get_data(G_OBJECT(v->web), "orvik-host"));
    const char* uri = webkit_web_view_get_uri(v->web);
    if (!uri || !g_str_has_prefix(uri, kPageOrigin) || !self->app) {
        webkit_script_message_reply_return_error_message(reply, "not allowed");
        return TRUE;
    }
    char* text = jsc_value_to_string(value);
    auto parsed = parse_json_strict(text ? text : "");
    g_free(text);
    if (!parsed || !parsed->is_object() || !parsed->contains("cmd") || !(*parsed)["cmd"].is_string()) {
        webkit_script_message_reply_return_error_message(reply, "malformed call");
        return TRUE;
    }
    std::string cmd = (*parsed)["cmd"].get<std::string>();
    Json args = parsed->contains("args") ? (*parsed)["args"] : Json::object();
    webkit_script_message_reply_ref(reply);
    JSCContext* js = jsc_value_get_context(value);
    g_object_ref(js);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    bridge::ReplyFn respond = [self, reply, js, answered](const bridge::Outcome& outcome) {
        if (answered->exchange(true)) return;
        // Only the text crosses to the main thread, not the value's tree.
        auto deliver = [reply, js, ok = outcome.ok(), text = outcome.ok() ? outcome.value_text() : outcome.error()] {
            if (ok) {
                JSCValue* result = jsc_value_new_string(js, text.c_str());
                webkit_script_message_reply_return_value(reply, result);
                g_object_unref(result);
            } else {
                webkit_script_message_reply_return_error_message(reply, text.c_str());
            }
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        };
        if (self->on_main()) deliver();
        else self->post(deliver);
    };
    dispatch_page_call(*self->app, *self->table, self->capability, v->label, cmd, args, respond);
    return TRUE;
}

// Serves the embedded page and its files.
void GtkHost::Impl::on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    answer(request, page_resource(webkit_uri_scheme_request_get_path(request), self->csp));
}

// Serves local files as images: asset://localhost/<percent-encoded Windows path>.
void GtkHost::Impl::on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    if (uri.substr(0, std::string_view(kAssetOrigin).size()) != kAssetOrigin || !self->app)
        return fail(request, "not found");
    uri.remove_prefix(std::string_view(kAssetOrigin).size());
    answer(request, local_file_resource(self->app->platform, uri));
}

void GtkHost::Impl::answer(WebKitURISchemeRequest* request, WebResource resource) {
    if (resource.status != 200) return fail(request, resource.body);
    respond(request, std::move(resource.body), resource.content_type,
            resource.csp.empty() ? nullptr : resource.csp.c_str());
}

void GtkHost::Impl::fail(WebKitURISchemeRequest* request, const std::string& text) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void GtkHost::Impl::respond(WebKitURISchemeRequest* request, std::string bytes, const std::string& type, const char* csp) {
    auto* heap = new std::string(std::move(bytes));
    GBytes* body = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                              [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    if (csp) soup_message_headers_append(headers, "Content-Security-Policy", csp);
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

void GtkHost::Impl::evaluate_in(View* v, const std::string& script) {
    webkit_web_view_evaluate_javascript(v->web, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void GtkHost::Impl::send_event(View* v, std::string_view event, const std::string& payload) {
    evaluate_in(v, "window.__ORVIK__&&window.__ORVIK__.event(" + js_string(event) + "," + payload + ")");
}

void GtkHost::evaluate(std::string_view label, std::string script, std::function<void(std::string)> done) {
    m_impl->post([this, label = std::string(label), script = std::move(script), done = std::move(done)] {
        View* v = m_impl->view(label);
        if (!v) return done("error: no window " + label);
        auto* box = new std::function<void(std::string)>(done);
        webkit_web_view_call_async_javascript_function(
            v->web, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::function<void(std::string)>> callback(
                    static_cast<std::function<void(std::string)>*>(data));
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (!value) {
                    std::string text = std::string("error: ") + (error ? error->message : "unknown");
                    g_clear_error(&error);
                    return (*callback)(text);
                }
                char* json = jsc_value_to_json(value, 0);
                std::string text = json ? json : "null";
                g_free(json);
                g_object_unref(value);
                (*callback)(text);
            },
            box);
    });
}

void GtkHost::snapshot(std::string_view label, std::string png_path, std::function<void(bool)> done) {
    m_impl->post([this, label = std::string(label), png_path = std::move(png_path), done = std::move(done)] {
        View* v = m_impl->view(label);
        if (!v) return done(false);
        struct Job {
            std::string path;
            std::function<void(bool)> done;
        };
        webkit_web_view_get_snapshot(
            v->web, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Job> job(static_cast<Job*>(data));
                cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                bool ok = surface && cairo_surface_write_to_png(surface, job->path.c_str()) == CAIRO_STATUS_SUCCESS;
                if (surface) cairo_surface_destroy(surface);
                job->done(ok);
            },
            new Job{png_path, done});
    });
}

void GtkHost::emit(std::string_view event, std::string payload_json) {
    // Never waits for the main thread.
    m_impl->post([this, event = std::string(event), payload = std::move(payload_json)] {
        for (auto& [label, v] : m_impl->views) m_impl->send_event(v.get(), event, payload.empty() ? "null" : payload);
    });
}

}  // namespace orvik::host::gtk
