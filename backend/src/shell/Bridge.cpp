#include <shell/Bridge.h>

#include <json/Writer.h>
#include <shell/Operations.h>

#include <fmt/format.h>

namespace marl::shell {

namespace {

// JSON may hold U+2028 and U+2029 raw inside strings; older script engines end a line there.
// They only ever occur inside strings, where the escape means the same character.
std::string escape_line_separators(std::string text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\xE2\x80") == 0 && i + 2 < text.size()
            && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The largest whole number that a page's number holds exactly.
constexpr std::uint64_t MAX_CALL_NUMBER = (std::uint64_t(1) << 53) - 1;

std::string not_allowed(std::string_view name)
{
    return fmt::format("Command {} not allowed by ACL", name);
}

}

Bridge::Bridge(BridgeOptions options, Grants grants, CommandHandler commands, PageShell& shell,
    std::weak_ptr<AppHandle> app)
    : m_options(std::move(options))
    , m_grants(std::move(grants))
    , m_commands(std::move(commands))
    , m_shell(shell)
    , m_app(std::move(app))
{
}

bool is_under_origin(std::string_view address, std::string_view origin)
{
    if (!address.starts_with(origin))
        return false;
    auto rest = address.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool Bridge::is_app_page(std::string_view page_address) const
{
    return is_under_origin(page_address, m_options.origin);
}

void Bridge::handle(std::string_view page_address, std::string_view message, commands::Resolver reply) const
{
    auto parsed = json::parse_value(message);
    if (parsed.is_error())
        return reply.reject("malformed call: " + parsed.error().message);
    auto const* call = parsed.value().if_object();
    if (!call)
        return reply.reject("malformed call: the message is not an object");
    auto const* name_value = call->find("name");
    if (!name_value || !name_value->is_string())
        return reply.reject("malformed call: the message names no command");
    std::string name = *name_value->if_string();

    // The origin comes first: a foreign page learns nothing about which names exist.
    if (!is_app_page(page_address))
        return reply.reject(not_allowed(name));

    json::Object args;
    if (auto const* given = call->find("args")) {
        if (!given->is_object())
            return reply.reject("The arguments must be a JSON object");
        args = *given->if_object();
    }

    if (name.starts_with(SHELL_OPERATION_PREFIX)) {
        if (!m_grants.allows(m_options.window, name))
            return reply.reject(not_allowed(name));
        return dispatch_operation(m_shell, name, args, std::move(reply));
    }

    auto app = m_app.lock();
    if (!app)
        return reply.reject("the application is shutting down");
    commands::Call command { name, json::Value(std::move(args)), std::move(app), std::move(reply) };
    if (!m_commands(command))
        command.resolver.reject(fmt::format("Command {} not found", command.name));
}

std::string bridge_user_script()
{
    // The handler is taken once, before any page script can replace it, and the host object
    // can be neither replaced nor changed. Failures settle as the shell's text, never as an
    // Error object, so the page sees one kind of rejection.
    return R"JS((function () {
	'use strict';
	var handlers = window.webkit && window.webkit.messageHandlers;
	var handler = handlers && handlers.marl;
	var webview = window.chrome && window.chrome.webview;
	var post;
	if (handler) {
		post = handler.postMessage.bind(handler);
	} else if (webview) {
		// Posted messages have no reply: each call carries its number, and the reply names it.
		var send = webview.postMessage.bind(webview);
		var pending = Object.create(null);
		var next = 0;
		webview.addEventListener('message', function (event) {
			var data = event.data;
			if (!data || typeof data.id !== 'number') return;
			var settle = pending[data.id];
			if (!settle) return;
			delete pending[data.id];
			settle(String(data.reply));
		});
		post = function (message) {
			var id = ++next;
			return new Promise(function (resolve) {
				pending[id] = resolve;
				send('{"id":' + id + ',' + message.slice(1));
			});
		};
	} else {
		return;
	}
	var stringify = JSON.stringify;
	var parse = JSON.parse;
	var text = function (error) {
		return String((error && error.message) || error);
	};
	var host = Object.freeze({
		call: function (name, args) {
			var message;
			try {
				message = stringify({ name: String(name), args: args === undefined ? {} : args });
			} catch (error) {
				return Promise.reject('malformed call: ' + text(error));
			}
			return post(message).then(
				function (reply) {
					var answer;
					try {
						answer = parse(reply);
					} catch (error) {
						throw 'malformed reply: ' + text(error);
					}
					if (answer.ok) return answer.value;
					throw answer.error;
				},
				function (error) {
					throw text(error);
				}
			);
		}
	});
	Object.defineProperty(window, '__marl_native__', {
		value: host,
		enumerable: false,
		configurable: false,
		writable: false
	});
})();
)JS";
}

std::string reply_text(commands::Answer const& answer)
{
    std::string out;
    if (answer.ok) {
        out = R"({"ok":true,"value":)";
        out += answer.body.empty() ? std::string_view("null") : std::string_view(answer.body);
    } else {
        out = R"({"ok":false,"error":)";
        json::append_string(out, answer.body);
    }
    out += '}';
    return out;
}

std::optional<std::uint64_t> call_number(std::string_view message)
{
    auto parsed = json::parse_value(message);
    if (parsed.is_error())
        return std::nullopt;
    auto const* call = parsed.value().if_object();
    auto const* id = call ? call->find("id") : nullptr;
    auto const* number = id ? id->if_unsigned() : nullptr;
    if (!number || *number == 0 || *number > MAX_CALL_NUMBER)
        return std::nullopt;
    return *number;
}

std::string numbered_reply(std::uint64_t id, commands::Answer const& answer)
{
    std::string out = fmt::format(R"({{"id":{},"reply":)", id);
    json::append_string(out, reply_text(answer));
    out += '}';
    return out;
}

std::optional<std::string> event_script(std::string_view name, std::string_view payload)
{
    // The payload is the JSON writer's output. It must be exactly one JSON value, which is also a
    // script value and nothing more: anything else (a second value, a stray bracket) is dropped.
    if (json::parse_value(payload).is_error())
        return std::nullopt;
    std::string script = "window.__marl__ && window.__marl__.dispatch(";
    json::append_string(script, name);
    script += ", ";
    script += payload;
    script += ')';
    return escape_line_separators(std::move(script));
}

}
