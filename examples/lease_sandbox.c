/* Leases a sandbox from a gateway end to end, calling the library exactly as a
 * foreign caller does: records encoded into buffers, futures polled until
 * Ready, results decoded. Prints what each step did and how long it took.
 *
 *   lease_sandbox BASE_URL TOKEN_URL CLIENT_ID CLIENT_SECRET
 *
 * `make demo` runs it against the local gateway emulator. */
#include <curl/curl.h>
#include <inttypes.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "velmora_sdk.h"

/* ---- encoding: big-endian numbers, length-prefixed strings, 1-byte tags ---- */

typedef struct {
  /* A zeroed Writer is a valid empty one: len bytes are filled out of cap allocated, and put grows
     the buffer on demand. */
  uint8_t *bytes;
  size_t len, cap;
} Writer;

static void put(Writer *w, const void *data, size_t n) {
  /* When n more bytes don't fit, capacity becomes twice the needed size, so appending 4 bytes to
     an empty writer allocates 8; an allocation failure aborts the demo instead of returning. */
  if (w->len + n > w->cap) {
    w->cap = (w->len + n) * 2;
    w->bytes = realloc(w->bytes, w->cap);
    if (!w->bytes) abort();
  }
  memcpy(w->bytes + w->len, data, n);
  w->len += n;
}
static void put_u8(Writer *w, uint8_t v) { put(w, &v, 1); }
/* Writes the low n bytes of v, most significant first: 8080 with n = 2 gives 0x1F then 0x90. */
static void put_be(Writer *w, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) put_u8(w, (uint8_t)(v >> (8 * i)));
}
/* A string is a 4-byte length followed by its bytes with no terminating NUL, so "web" takes 7
   bytes. */
static void put_str(Writer *w, const char *s) {
  put_be(w, strlen(s), 4);
  put(w, s, strlen(s));
}
static void put_raw(Writer *w, VelmoraByteBuffer b) { put(w, b.data, b.len); }

/* A library buffer holding the writer's bytes; the writer is emptied. */
static VelmoraByteBuffer to_buffer(Writer *w) {
  VelmoraCallStatus status = {0};
  VelmoraBorrowedBytes borrowed = {(int32_t)w->len, w->bytes};
  VelmoraByteBuffer out = ffi_velmora_sdk_buffer_from_bytes(borrowed, &status);
  /* The writer's own memory is freed right after the library call, and the writer is reset to
     empty so it could be reused. */
  free(w->bytes);
  *w = (Writer){0};
  return out;
}
static VelmoraByteBuffer text_buffer(const char *s) {
  Writer w = {0};
  put(&w, s, strlen(s));
  return to_buffer(&w);
}
/* Gives a separate library buffer with the same bytes, so the demo keeps the original for its own
   later calls. */
static VelmoraByteBuffer copy_buffer(VelmoraByteBuffer b) {
  Writer w = {0};
  put_raw(&w, b);
  return to_buffer(&w);
}
static void release(VelmoraByteBuffer b) {
  VelmoraCallStatus status = {0};
  ffi_velmora_sdk_buffer_free(b, &status);
}

/* ---- decoding ---- */

typedef struct {
  const uint8_t *p;
  size_t left;
} Reader;

/* With fewer than n bytes left it returns 0 and consumes nothing. */
static uint64_t get_be(Reader *r, int n) {
  uint64_t v = 0;
  if (r->left < (size_t)n) return 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | r->p[i];
  r->p += n;
  r->left -= (size_t)n;
  return v;
}
/* A string into out (cut to size), advancing past it. */
static void get_str(Reader *r, char *out, size_t size) {
  /* The length is clamped to what remains, and at most size - 1 bytes are copied, but the reader
     always advances past the whole string; skip_str relies on this with a 2-byte buffer. */
  uint32_t n = (uint32_t)get_be(r, 4);
  if (n > r->left) n = (uint32_t)r->left;
  size_t copied = n < size - 1 ? n : size - 1;
  memcpy(out, r->p, copied);
  out[copied] = '\0';
  r->p += n;
  r->left -= n;
}
static void skip_str(Reader *r) {
  char ignored[2];
  get_str(r, ignored, sizeof ignored);
}

/* ---- futures: poll, wait for the continuation, complete ---- */

typedef struct {
  pthread_mutex_t mutex;
  pthread_cond_t changed;
  int8_t result;
  int called;
} Continuation;

static void on_continuation(uint64_t data, int8_t result) {
  /* data carries the address of the waiting Continuation; the flag is set and the waiter signalled
     under the mutex, so the wake-up cannot slip in between the waiter's check and its wait. */
  Continuation *c = (Continuation *)(uintptr_t)data;
  pthread_mutex_lock(&c->mutex);
  c->result = result;
  c->called = 1;
  pthread_cond_signal(&c->changed);
  pthread_mutex_unlock(&c->mutex);
}

typedef void (*PollFn)(VelmoraFutureHandle, VelmoraContinuationCallback, uint64_t);

static void wait_ready(PollFn poll, VelmoraFutureHandle future) {
  Continuation c = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0};
  for (;;) {
    /* called is cleared before each poll so an earlier answer is not taken for this one; any
       result other than VELMORA_POLL_READY polls again. */
    c.called = 0;
    poll(future, on_continuation, (uint64_t)(uintptr_t)&c);
    pthread_mutex_lock(&c.mutex);
    while (!c.called) pthread_cond_wait(&c.changed, &c.mutex);
    int8_t result = c.result;
    pthread_mutex_unlock(&c.mutex);
    if (result == VELMORA_POLL_READY) return;
  }
}

static double started_ms;
static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  /* Monotonic milliseconds: 2 s and 500000000 ns give 2500. */
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* Stops the demo with the error a call reported. */
static void fail(const char *step, VelmoraCallStatus *status) {
  fprintf(stderr, "%s failed (code %d)", step, status->code);
  /* For VELMORA_CALL_ERROR the error buffer holds a 4-byte variant number, then a message when at
     least a 4-byte length prefix remains. */
  if (status->code == VELMORA_CALL_ERROR) {
    Reader r = {status->error_buf.data, status->error_buf.len};
    uint32_t variant = (uint32_t)get_be(&r, 4);
    char text[512] = "";
    if (r.left >= 4) get_str(&r, text, sizeof text);
    fprintf(stderr, ": SdkError variant %u, %s", variant, text);
  } else if (status->code == VELMORA_CALL_UNEXPECTED_ERROR) {
    /* Unexpected errors carry raw text, printed by length since it need not end in NUL. */
    fprintf(stderr, ": %.*s", (int)status->error_buf.len, (const char *)status->error_buf.data);
  }
  fprintf(stderr, "\n");
  /* Every failed step ends the process with status 1. */
  exit(1);
}

static VelmoraByteBuffer finish(const char *step, VelmoraFutureHandle future) {
  double begin = now_ms();
  wait_ready(ffi_velmora_sdk_future_poll_buffer, future);
  VelmoraCallStatus status = {0};
  /* The future is completed and then freed before its status is checked, so a failure still frees
     it. */
  VelmoraByteBuffer value = ffi_velmora_sdk_future_complete_buffer(future, &status);
  ffi_velmora_sdk_future_free_buffer(future);
  if (status.code != VELMORA_CALL_SUCCESS) fail(step, &status);
  /* Starts one output line with the time since start and this step's duration; the caller prints
     the rest and the newline. */
  printf("%8.0f ms  %-28s %6.0f ms  ", begin - started_ms, step, now_ms() - begin);
  return value;
}
static void finish_void(const char *step, VelmoraFutureHandle future) {
  double begin = now_ms();
  wait_ready(ffi_velmora_sdk_future_poll_void, future);
  VelmoraCallStatus status = {0};
  ffi_velmora_sdk_future_complete_void(future, &status);
  ffi_velmora_sdk_future_free_void(future);
  if (status.code != VELMORA_CALL_SUCCESS) fail(step, &status);
  printf("%8.0f ms  %-28s %6.0f ms  ", begin - started_ms, step, now_ms() - begin);
}

/* ---- the records this demo sends ---- */

static const char *kNamespace = "sandbox-demo";
static const char *kTemplate = "ubuntu-web";

/* CreateTemplateRequest: a VM with an image and two services, web and ssh. */
static VelmoraByteBuffer template_request(void) {
  Writer w = {0};
  put_str(&w, kNamespace);
  put_str(&w, kTemplate);
  put_str(&w, "docker.io/library/ubuntu:24.04");      /* vm_template.container_disk_image */
  /* Twelve zero tags mark the optional fields from command through probes as absent. */
  for (int i = 0; i < 12; ++i) put_u8(&w, 0);         /* command .. probes: absent */
  /* A 1 tag, then a 4-byte count of 2; each service is a name, a 2-byte port and one zero tag. */
  put_u8(&w, 1);                                      /* services */
  put_be(&w, 2, 4);
  put_str(&w, "web"), put_be(&w, 8080, 2), put_u8(&w, 0);
  put_str(&w, "ssh"), put_be(&w, 22, 2), put_u8(&w, 0);
  put_u8(&w, 0);                                      /* oidc: absent */
  return to_buffer(&w);
}

/* CreatePoolRequest: two warm sandboxes from the template. */
static VelmoraByteBuffer pool_request(void) {
  Writer w = {0};
  put_str(&w, kNamespace);
  put_be(&w, 2, 4);       /* replicas */
  put_str(&w, kTemplate); /* sandbox_template_ref.name */
  put_u8(&w, 0);          /* autoscaling */
  put_u8(&w, 0);          /* ttl_seconds_after_created */
  return to_buffer(&w);
}

static VelmoraByteBuffer http_get(const char *header_name, const char *header_value) {
  Writer w = {0};
  put_str(&w, "GET");
  /* Method, then an empty URL, then a 4-byte header count of 1 followed by one name and value
     pair. */
  put_str(&w, ""); /* the url is the proxy's: ignored here */
  put_be(&w, 1, 4);
  put_str(&w, header_name), put_str(&w, header_value);
  put_u8(&w, 0), put_u8(&w, 0), put_u8(&w, 0); /* body, timeout, size bound */
  return to_buffer(&w);
}

/* Only totals the body size; returning the full size tells curl every byte was taken, while any
   other value would end the transfer with an error. */
static size_t count_body(char *data, size_t size, size_t n, void *total) {
  (void)data;
  *(size_t *)total += size * n;
  return size * n;
}

int main(int argc, char **argv) {
  /* Wrong argument count exits with 2, set apart from the 1 of a failed step. */
  if (argc != 5) {
    fprintf(stderr, "usage: %s BASE_URL TOKEN_URL CLIENT_ID CLIENT_SECRET\n", argv[0]);
    return 2;
  }
  started_ms = now_ms();
  VelmoraCallStatus status = {0};

  /* The client id and secret become a credentials handle; status is then reused by connect, and
     only its code after connect is checked. */
  VelmoraObjectHandle credentials =
      bind_velmora_sdk_fn_constructor_velmoracredentials_new(text_buffer(argv[3]), text_buffer(argv[4]), &status);
  /* Config record: base URL, token URL, the credentials handle as 8 bytes, then two pairs of an
     8-byte interval in ms and a 4-byte attempt count. */
  Writer config = {0};
  put_str(&config, argv[1]);
  put_str(&config, argv[2]);
  put_be(&config, credentials, 8);
  put_be(&config, 1000, 8), put_be(&config, 10, 4); /* pool polling: unused */
  /* 200 reads 100 ms apart allow about 20 s for a claim to bind. */
  put_be(&config, 100, 8), put_be(&config, 200, 4); /* a claim is read every 100 ms, 200 times at most */
  VelmoraObjectHandle client =
      bind_velmora_sdk_fn_constructor_velmoraclient_connect_with_native_http_client(to_buffer(&config), &status);
  if (status.code != VELMORA_CALL_SUCCESS) fail("connect", &status);
  printf("Leasing a sandbox from %s\n\n", argv[1]);
/* Each call below is given a fresh clone from this macro instead of client itself; client is freed
   only at the end. */
#define SHARED bind_velmora_sdk_fn_clone_velmoraclient(client, &status)

  release(finish("create namespace",
                 bind_velmora_sdk_fn_method_velmoraclient_create_namespace(SHARED, text_buffer(kNamespace))));
  printf("%s (the token was fetched with client credentials first)\n", kNamespace);

  release(finish("create template",
                 bind_velmora_sdk_fn_method_velmoraclient_create_template(SHARED, template_request())));
  printf("%s with services web and ssh\n", kTemplate);

  /* pool is kept as returned, both to prefix the claim request and, unchanged, for delete_pool at
     the end. */
  VelmoraByteBuffer pool = finish("create pool", bind_velmora_sdk_fn_method_velmoraclient_create_pool(SHARED, pool_request()));
  printf("%s, 2 warm sandboxes\n", kNamespace);

  /* The claim request is the pool record followed by two absent tags. */
  Writer claim_request = {0};
  put_raw(&claim_request, pool);
  put_u8(&claim_request, 0), put_u8(&claim_request, 0); /* spec and name from the pool */
  VelmoraByteBuffer claim =
      finish("create claim", bind_velmora_sdk_fn_method_velmoraclient_create_claim(SHARED, to_buffer(&claim_request)));
  /* The claim's name is its fourth string field; the first three are skipped. */
  Reader r = {claim.data, claim.len};
  char claim_name[128];
  skip_str(&r), skip_str(&r), skip_str(&r);
  get_str(&r, claim_name, sizeof claim_name);
  printf("%s\n", claim_name);

  VelmoraByteBuffer sandbox =
      finish("wait until bound", bind_velmora_sdk_fn_method_velmoraclient_wait_claim(SHARED, copy_buffer(claim)));
  r = (Reader){sandbox.data, sandbox.len};
  char sandbox_name[128];
  /* The sandbox name is its third string field. */
  skip_str(&r), skip_str(&r);
  get_str(&r, sandbox_name, sizeof sandbox_name);
  printf("sandbox %s\n", sandbox_name);

  VelmoraByteBuffer answer =
      finish("call web through the proxy",
             bind_velmora_sdk_fn_method_velmoraclient_service_request(
                 SHARED, copy_buffer(sandbox), text_buffer("web"), text_buffer("/hello?from=demo"),
                 http_get("accept", "application/json")));
  r = (Reader){answer.data, answer.len};
  /* The reply starts with a 2-byte HTTP status. */
  unsigned http_status = (unsigned)get_be(&r, 2);
  printf("HTTP %u from the echo service\n", http_status);
  release(answer);

  /* Signed URL request: the sandbox record, the service, a present label, then a 4-byte lifetime
     of 600 s, the 10 minutes printed below. */
  Writer signed_request = {0};
  put_raw(&signed_request, sandbox);
  put_str(&signed_request, "web");
  put_u8(&signed_request, 1), put_str(&signed_request, "demo link");
  put_be(&signed_request, 600, 4);
  VelmoraByteBuffer signed_url = finish("create signed URL", bind_velmora_sdk_fn_method_velmoraclient_create_signed_service_url(
                                                                  SHARED, to_buffer(&signed_request)));
  r = (Reader){signed_url.data, signed_url.len};
  char url[1024];
  for (int i = 0; i < 5; ++i) skip_str(&r);            /* id, namespace, claim, sandbox, service */
  if (get_be(&r, 1) == 1) skip_str(&r);                /* label */
  /* The URL is the string after the optional label, cut to 1023 characters by the buffer. */
  get_str(&r, url, sizeof url);
  printf("valid for 10 minutes\n");
  release(signed_url);

  VelmoraByteBuffer listed = finish("list signed URLs", bind_velmora_sdk_fn_method_velmoraclient_list_signed_service_urls(
                                                            SHARED, copy_buffer(sandbox)));
  r = (Reader){listed.data, listed.len};
  /* The list starts with its 4-byte element count. */
  printf("%" PRIu64 " for %s\n", get_be(&r, 4), claim_name);
  release(listed);

  double begin = now_ms();
  /* The signed URL is fetched with no authorization header, only the URL itself; the step counts
     as done only for CURLE_OK and HTTP 200. */
  CURL *curl = curl_easy_init();
  size_t fetched = 0;
  long fetched_status = 0;
  curl_easy_setopt(curl, CURLOPT_URL, url);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, count_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetched);
  CURLcode fetch = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched_status);
  curl_easy_cleanup(curl);
  printf("%8.0f ms  %-28s %6.0f ms  ", begin - started_ms, "fetch it without a token", now_ms() - begin);
  if (fetch != CURLE_OK || fetched_status != 200) {
    printf("failed: %s, HTTP %ld\n", curl_easy_strerror(fetch), fetched_status);
    return 1;
  }
  printf("HTTP 200, %zu bytes from the echo service\n", fetched);

  char shutdown_time[64];
  /* 30 * 60 = 1800 s from now, written as UTC text ending in Z. */
  time_t later = time(NULL) + 30 * 60;
  strftime(shutdown_time, sizeof shutdown_time, "%Y-%m-%dT%H:%M:%SZ", gmtime(&later));
  release(finish("renew the lease", bind_velmora_sdk_fn_method_velmoraclient_renew_claim(SHARED, copy_buffer(claim),
                                                                                          text_buffer(shutdown_time))));
  printf("until %s\n", shutdown_time);

  /* claim and pool are passed directly here as their last use, while sandbox is still held and
     released below. */
  finish_void("release the claim", bind_velmora_sdk_fn_method_velmoraclient_delete_claim(SHARED, claim));
  printf("%s\n", claim_name);
  finish_void("delete the pool", bind_velmora_sdk_fn_method_velmoraclient_delete_pool(SHARED, pool));
  printf("%s and its namespace\n", kNamespace);

  release(sandbox);
  bind_velmora_sdk_fn_free_velmoraclient(client, &status);
  printf("\nDone in %.0f ms.\n", now_ms() - started_ms);
  return 0;
}
