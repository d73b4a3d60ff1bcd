/*
 * Performs blocking GET requests through libcurl and follows redirects itself. Client::get checks
 * the address and runs one Exchange per hop: Impl::perform sets up a curl handle, and on_header
 * and on_body fill the Exchange while curl runs. A redirect to follow stops the transfer from
 * inside on_header, and get starts the next hop with what is left of the time limit. Failures
 * before the headers are complete become errors of get; later ones travel inside the response.
 * Between requests, handles wait in a list guarded by a mutex, which lets threads share one client
 * and its open connections.
 */
#include <http/Client.h>

#include <http/SystemNetwork.h>

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace marl::http {

namespace {

using Clock = std::chrono::steady_clock;

// Idle handles kept per client; each holds its own connections open for reuse.
constexpr std::size_t MAX_IDLE_HANDLES = 8;

// Names no address, because its callers have no parsed URL or are refusing something other than
// the address.
Error builder_error()
{
    return Error::from_string("builder error", ErrorKind::InvalidArgument);
}

Error builder_error(url::Url const& url)
{
    return Error::formatted(ErrorKind::InvalidArgument, "builder error for url ({})", url.serialize());
}

Error sending_error(url::Url const& url, ErrorKind kind)
{
    return Error::formatted(kind, "error sending request for url ({})", url.serialize());
}

Error redirect_error(url::Url const& url)
{
    return Error::formatted("error following redirect for url ({})", url.serialize());
}

Error body_error(ErrorKind kind)
{
    return Error::from_string("request or response body error", kind);
}

// curl_global_init is not thread-safe and must run before any other curl call; a function-local
// static runs it exactly once, however many threads make the first client together.
bool curl_ready()
{
    static bool const ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

bool is_web_scheme(url::Url const& url)
{
    return url.scheme() == "http" || url.scheme() == "https";
}

// Other 3xx codes, such as 300 and 304, are handed to the caller as ordinary responses.
bool is_followed_redirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Compares effective ports, so an https URL without a port has the same origin as one that spells
// out 443.
bool same_origin(url::Url const& a, url::Url const& b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port_or_default() == b.port_or_default();
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The line end is cut as well, since curl hands over each header line with its CR LF.
std::string_view trim_blanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty()
        && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// What one request of a redirect chain received.
struct Exchange {
    Exchange(url::Url const& url, std::size_t max_body)
        : url(url)
        , max_body(max_body)
    {
    }

    // Only a reference: the caller's URL must stay alive and unchanged during the transfer, as a
    // relative Location is resolved against it.
    url::Url const& url;
    std::size_t max_body;
    int status { 0 };
    // The headers of this request's final (not 1xx) response have all arrived.
    bool headers_complete { false };
    std::optional<std::string> content_type;
    std::optional<std::string> location;
    // Set when the response is a redirect to follow; the transfer is stopped right there.
    std::optional<url::Url> redirect_to;
    bool body_too_large { false };
    std::string body;
};

// curl calls this once per header line. Any return value other than the line's length makes curl
// abort the transfer, which is how the returns of 0 below work.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& exchange = *static_cast<Exchange*>(user);
    std::size_t length = size * count;
    // The data is not null-terminated, so the length has to go with it.
    std::string_view line(data, length);

    if (line.starts_with("HTTP/")) {
        // A new status line: after an interim 1xx response, the real one follows.
        exchange.status = 0;
        exchange.content_type.reset();
        exchange.location.reset();
        auto space = line.find(' ');
        // Three digits must fit after the space. In "HTTP/1.1 404 Not Found" the space is at 8,
        // and characters 9 to 11 build up 4, 40, 404. A shorter line leaves the status at 0, which
        // the blank-line check below treats like an interim response.
        if (space != std::string_view::npos && line.size() >= space + 4) {
            int status = 0;
            for (char c : line.substr(space + 1, 3)) {
                if (c < '0' || c > '9')
                    return 0;
                status = status * 10 + (c - '0');
            }
            exchange.status = status;
        }
        return length;
    }
    if (line == "\r\n" || line == "\n") {
        // This blank line ends only an interim response; another status line is still to come.
        if (exchange.status < 200)
            return length;
        exchange.headers_complete = true;
        if (is_followed_redirect(exchange.status) && exchange.location) {
            auto target = url::Url::parse(*exchange.location, exchange.url);
            // A Location that does not resolve leaves the redirect response as the answer.
            if (!target.is_error()) {
                exchange.redirect_to = target.release_value();
                // Stops curl here, so the body of the redirect is not downloaded.
                return 0;
            }
        }
        return length;
    }
    if (exchange.headers_complete)
        return length; // trailers of a chunked body
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return length;
    auto name = line.substr(0, colon);
    auto value = trim_blanks(line.substr(colon + 1));
    // The first of repeated headers wins, for Location as for Content-Type.
    if (equals_ignoring_ascii_case(name, "content-type") && !exchange.content_type)
        exchange.content_type = std::string(value);
    else if (equals_ignoring_ascii_case(name, "location") && !exchange.location)
        exchange.location = std::string(value);
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& exchange = *static_cast<Exchange*>(user);
    std::size_t length = size * count;
    // The body never grows past max_body, so the subtraction cannot wrap, while adding the two
    // sizes could. With a limit of 10 and 8 bytes held, a chunk of 2 is taken and one of 3 is
    // refused whole.
    if (length > exchange.max_body - exchange.body.size()) {
        exchange.body_too_large = true;
        return 0;
    }
    exchange.body.append(data, length);
    return length;
}

// Frees the list on every way out of perform. curl keeps a pointer to the list instead of copying
// it, so this object must live until the transfer is over.
struct HeaderList {
    curl_slist* list { nullptr };
    ~HeaderList() { curl_slist_free_all(list); }
};

}

struct Client::Impl {
    explicit Impl(ClientOptions options)
        : options(std::move(options))
    {
    }

    // Only idle handles are found here; one in use belongs to a running perform, so no call may
    // still be running.
    ~Impl()
    {
        for (CURL* handle : idle)
            curl_easy_cleanup(handle);
    }

    // Takes the handle returned last, whose connections are the likeliest to be still open. A new
    // one is made outside the lock; null means curl could not create it.
    CURL* acquire() const
    {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                CURL* handle = idle.back();
                idle.pop_back();
                return handle;
            }
        }
        return curl_easy_init();
    }

    // With 8 handles already idle, this one is destroyed instead, after the lock is gone so that
    // other threads need not wait while its connections close.
    void release(CURL* handle) const
    {
        {
            std::lock_guard lock(mutex);
            if (idle.size() < MAX_IDLE_HANDLES) {
                idle.push_back(handle);
                return;
            }
        }
        curl_easy_cleanup(handle);
    }

    // One request without following redirects. The answer is curl's result code; what arrived
    // is in exchange.
    CURLcode perform(Exchange& exchange, std::optional<std::string> const& bearer_token,
        std::optional<std::chrono::milliseconds> remaining) const
    {
        CURL* handle = acquire();
        if (!handle)
            return CURLE_OUT_OF_MEMORY;
        // Clears the options of the handle's previous request, such as its proxy or time limit,
        // but keeps its open connections.
        curl_easy_reset(handle);

        auto address = exchange.url.serialize(url::Url::Fragment::Exclude);
        HeaderList headers;
        if (bearer_token) {
            std::string authorization = "Authorization: Bearer " + *bearer_token;
            // curl copies the string into the list, so authorization may end with this block.
            headers.list = curl_slist_append(nullptr, authorization.c_str());
            if (!headers.list) {
                release(handle);
                return CURLE_OUT_OF_MEMORY;
            }
        }

        curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        // The address is already in its final form; curl must not normalise it again.
        curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Redirects are followed here, with the URL rules browsers use, not by curl.
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        if (auto bits = network.tls_options())
            curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, bits);
        auto proxy = network.proxy_for(exchange.url);
        if (proxy)
            curl_easy_setopt(handle, CURLOPT_PROXY, proxy->c_str());
        // Signals cannot be used for time-outs in a threaded program.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        if (!options.user_agent.empty())
            curl_easy_setopt(handle, CURLOPT_USERAGENT, options.user_agent.c_str());
        // At least 1, because curl reads a time-out of 0 as no limit.
        if (remaining)
            curl_easy_setopt(
                handle, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(remaining->count(), 1)));
        if (headers.list)
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.list);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
        // Both callbacks share the caller's Exchange without a lock: curl calls them on this
        // thread, before curl_easy_perform returns.
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);

        CURLcode code = curl_easy_perform(handle);
        // Nothing of this request may linger in the handle that the next request reuses.
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
        release(handle);
        return code;
    }

    ClientOptions options;
    SystemNetwork network;
    // Guards idle alone. Both are mutable because perform is const yet takes and returns handles.
    mutable std::mutex mutex;
    mutable std::vector<CURL*> idle;
};

bool is_valid_header_value(std::string_view text)
{
    for (char c : text) {
        // Where char is signed, a byte such as 0xE9 would be -23 and count as a control character;
        // as unsigned it passes.
        auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
            return false;
    }
    return true;
}

ErrorOr<Client> Client::create(ClientOptions options)
{
    if (!curl_ready())
        return builder_error();
    // Zero redirects is a valid choice: the first one then fails.
    if (!is_valid_header_value(options.user_agent) || options.max_redirects < 0)
        return builder_error();
    // An empty timeout is the way to ask for no limit, so zero is refused.
    if (options.timeout && options.timeout->count() <= 0)
        return builder_error();
    return Client(std::make_unique<Impl>(std::move(options)));
}

Client::Client(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

// Defaulted here and not in the header, because destroying the unique_ptr needs the complete Impl.
// A moved-from client has no Impl left: it may only be assigned to or destroyed.
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

ClientOptions const& Client::options() const
{
    return m_impl->options;
}

ErrorOr<Response> Client::get(std::string_view address, RequestOptions const& request) const
{
    auto url = url::Url::parse(address);
    if (url.is_error())
        return builder_error();
    return get(*url, request);
}

ErrorOr<Response> Client::get(url::Url const& start, RequestOptions const& request) const
{
    // A token with a line break would smuggle in headers of its own: refuse it unsent.
    if (request.bearer_token && !is_valid_header_value(*request.bearer_token))
        return builder_error();
    if (!is_web_scheme(start) || start.host().empty())
        return builder_error(start);

    auto const& options = m_impl->options;
    // Fixed once before the first hop, so all hops share it: with a limit of 10 seconds and 4
    // spent on the first hop, the second gets 6.
    std::optional<Clock::time_point> deadline;
    if (options.timeout)
        deadline = Clock::now() + *options.timeout;

    // A copy that a redirect can clear. Once cleared it stays so, even if a later hop leads back
    // to the first origin.
    std::optional<std::string> bearer_token = request.bearer_token;
    url::Url current = start;
    for (int redirects = 0;; ++redirects) {
        std::optional<std::chrono::milliseconds> remaining;
        if (deadline) {
            // The cast drops fractions, so less than a whole millisecond left counts as timed out.
            remaining = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            if (remaining->count() <= 0)
                return sending_error(current, ErrorKind::Timeout);
        }

        Exchange exchange { current, options.max_body_bytes };
        CURLcode code = m_impl->perform(exchange, bearer_token, remaining);

        // Looked at before code, since stopping the transfer for a redirect makes curl report a
        // failure.
        if (exchange.redirect_to) {
            auto& next = *exchange.redirect_to;
            // redirects counts those already followed: with a maximum of 10, the values 0 to 9
            // pass and the eleventh redirect is refused.
            if (!is_web_scheme(next) || redirects >= options.max_redirects)
                return redirect_error(next);
            // The token was meant for the origin asked; another one never sees it.
            if (!same_origin(current, next))
                bearer_token.reset();
            // Must come after the origin check, which needs both URLs. The exchange refers to
            // current, so it is not used again after this.
            current = std::move(next);
            continue;
        }
        if (!exchange.headers_complete) {
            // curl can still reject an address that the URL parser accepted; nothing was sent
            // then.
            if (code == CURLE_URL_MALFORMAT)
                return builder_error(current);
            return sending_error(
                current, code == CURLE_OPERATION_TIMEDOUT ? ErrorKind::Timeout : ErrorKind::Io);
        }

        Response response {
            .status = exchange.status,
            .content_type = std::move(exchange.content_type),
            .final_url = std::move(current),
            .body = std::move(exchange.body),
            .body_error = std::nullopt,
        };
        // The status is known by now, so the response is kept. A body over the limit also ends up
        // here, as kind Io, because on_body made curl stop.
        if (code != CURLE_OK)
            response.body_error
                = body_error(code == CURLE_OPERATION_TIMEDOUT ? ErrorKind::Timeout : ErrorKind::Io);
        return response;
    }
}

}
