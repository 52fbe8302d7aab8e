/*
 * Drives libcurl directly as the reference for the benchmarks. raw_multi keeps a fixed number of
 * easy handles cycling on one multi handle, re-adding each one as its transfer finishes.
 * raw_fresh_tls makes one easy handle per request with connection reuse forbidden. Both build the
 * same header list and use a write callback that drops the body. Both count a failure by transport
 * result, and raw_multi also counts any status other than 200.
 */
#include "raw_curl.h"

#include <curl/curl.h>

namespace velmora::bench {
namespace {

// Claims every byte so libcurl keeps the transfer going; the body itself is thrown away.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

curl_slist* header_list(const HeaderLines& headers) {
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  return curl_slist_append(list, "Accept:");  // as the library sends no header of its own
}

}  // namespace

int raw_multi(const std::string& url, const HeaderLines& header_lines, int in_flight, int total) {
  CURLM* multi = curl_multi_init();
  curl_slist* headers = header_list(header_lines);
  std::vector<CURL*> easies;
  int started = 0, finished = 0, failures = 0;
  // Options are set again on every reuse. The header list is shared by all handles and is freed
  // only after they are cleaned up.
  const auto start = [&](CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_multi_add_handle(multi, easy);
    ++started;
  };
  for (int i = 0; i < in_flight && started < total; ++i) {
    easies.push_back(curl_easy_init());
    start(easies.back());
  }
  while (finished < total) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
      if (m->msg != CURLMSG_DONE) continue;
      long status = 0;
      curl_easy_getinfo(m->easy_handle, CURLINFO_RESPONSE_CODE, &status);
      if (m->data.result != CURLE_OK || status != 200) ++failures;
      ++finished;
      curl_multi_remove_handle(multi, m->easy_handle);
      // The finished handle carries the next request, so at most in_flight easy handles ever
      // exist.
      if (started < total) start(m->easy_handle);
    }
    // Waits up to one second for activity; skipped once the last transfer has finished.
    if (finished < total) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  for (CURL* e : easies) curl_easy_cleanup(e);
  curl_slist_free_all(headers);
  curl_multi_cleanup(multi);
  return failures;
}

int raw_fresh_tls(const std::string& url, const HeaderLines& header_lines, int total, bool cached_store,
                  const std::string& bundle) {
  CURLM* multi = cached_store ? curl_multi_init() : nullptr;
  curl_slist* headers = header_list(header_lines);
  int failures = 0;
  for (int i = 0; i < total; ++i) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    // A new connection every time; the parsed store may still be cached.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    if (cached_store) {
      curl_easy_setopt(easy, CURLOPT_CAINFO, bundle.c_str());
      // Clearing the CA path leaves the bundle file as the only source of certificates.
      curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
      curl_multi_add_handle(multi, easy);
      int running = 1;
      while (running) {
        curl_multi_perform(multi, &running);
        if (running) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
      }
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
        if (m->msg == CURLMSG_DONE && m->data.result != CURLE_OK) ++failures;
      }
      curl_multi_remove_handle(multi, easy);
    } else if (curl_easy_perform(easy) != CURLE_OK) {
      ++failures;
    }
    curl_easy_cleanup(easy);
  }
  curl_slist_free_all(headers);
  if (multi) curl_multi_cleanup(multi);
  return failures;
}

}  // namespace velmora::bench
