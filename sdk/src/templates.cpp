// Module templates (operations of VelmoraClient): sandbox templates, the
// custom resources that warm pools build their sandboxes from. A write that
// the gateway refuses with 403 is reported as PoolAccessDenied; a read is not.
#include "sdk/src/templates.h"

#include "boundary/async_export.h"
#include "sdk/src/client.h"
#include "sdk/src/custom_resources.h"
#include "sdk/src/routes.h"

namespace velmora::sdk {

VELMORA_OPERATIONS_MODULE(templates)

namespace {

// The operation names given to send_json_crud and send_unit_crud, one for each request this module
// sends.
constexpr std::string_view kGetTemplate = "get template";
constexpr std::string_view kListTemplates = "list templates";
constexpr std::string_view kCreateTemplate = "create template";
constexpr std::string_view kUpdateTemplate = "update template";
constexpr std::string_view kDeleteTemplate = "delete template";
// The kind that create_template writes into the record it posts.
constexpr std::string_view kTemplateKind = "KavriSandboxTemplate";

}  // namespace

// Starts from merge_patch_tree and returns its error unchanged. In a merge patch an omitted member
// leaves the server's value in place, so without the explicit null below a template whose pull
// secret was cleared would keep the stored one.
std::expected<std::vector<uint8_t>, SdkError> template_merge_patch_json(const Template& template_) {
  auto tree = merge_patch_tree(template_);
  if (!tree) return std::unexpected(std::move(tree.error()));
  if (!template_.spec.vm_template.image_pull_secret) (*tree)["spec"]["vmTemplate"]["imagePullSecret"] = nullptr;
  return to_json(*tree);
}

// template_item checks namespace and name before any request, and only a 200 counts as success.
// This read is not passed through denying_pool_access, so a 403 comes back as send_json_crud
// reports it.
Outcome<Template> VelmoraClient::get_template(std::string namespace_, std::string name) const {
  auto url = template_item(base_url(), namespace_, name);
  if (!url) co_return std::unexpected(std::move(url.error()));
  co_return co_await send_json_crud<Template>(json_request(kResourceHeaders, "GET", url->href()), kGetTemplate, 200);
}

Outcome<std::vector<Template>> VelmoraClient::list_templates(std::string namespace_) const {
  // Checked here because the collection route below is built without template_item, which does
  // this check for the other operations.
  if (auto valid = validate_dns_label_for("namespace", namespace_); !valid) co_return std::unexpected(valid.error());
  HttpRequest request =
      json_request(kResourceHeaders, "GET", route(base_url(), template_collection(namespace_)).href());
  auto list = co_await send_json_crud<ResourceList<Template>>(std::move(request), kListTemplates, 200);
  if (!list) co_return std::unexpected(std::move(list.error()));
  // Only the items are returned; the rest of the list envelope is dropped.
  co_return std::move(list->items);
}

Outcome<Template> VelmoraClient::create_template(CreateTemplateRequest request) const {
  // Checks the namespace, then the name; the item route itself is not used.
  if (auto item = template_item(base_url(), request.namespace_, request.name); !item) {
    co_return std::unexpected(std::move(item.error()));
  }
  // The record carries only the library's API version, the kind, the namespace, the name and the
  // request's spec; the two other metadata members stay unset.
  const Template created{resource_api_version(), std::string(kTemplateKind),
                         ResourceMetadata{request.namespace_, request.name, std::nullopt, std::nullopt},
                         std::move(request.spec)};
  auto body = to_json(created);
  if (!body) co_return std::unexpected(std::move(body.error()));
  HttpRequest post = json_request(kResourceHeaders, "POST",
                                  route(base_url(), template_collection(request.namespace_)).href(), std::move(*body));
  // 200, 201 and 202 all count as created.
  auto outcome = co_await send_json_crud<Template>(std::move(post), kCreateTemplate, {200, 201, 202});
  co_return denying_pool_access(std::move(outcome), request.namespace_);
}

Outcome<Template> VelmoraClient::update_template(Template template_) const {
  // The namespace and name are checked before the patch is built, so an invalid name fails without
  // serializing anything.
  auto url = template_item(base_url(), template_.metadata.namespace_, template_.metadata.name);
  if (!url) co_return std::unexpected(std::move(url.error()));
  auto patch = template_merge_patch_json(template_);
  if (!patch) co_return std::unexpected(std::move(patch.error()));
  // Sent as a merge patch of the whole record, so members the patch sets to null, such as absent
  // labels, are removed on the server; only 200 is accepted.
  auto outcome = co_await send_json_crud<Template>(
      merge_patch_request(kResourceHeaders, url->href(), std::move(*patch)), kUpdateTemplate, 200);
  co_return denying_pool_access(std::move(outcome), template_.metadata.namespace_);
}

// Read, then update or create. For example, a template that exists gets the request's spec and is
// patched; a read that fails with 404 leads to create_template; a read that fails with a transport
// error is returned as it is, and nothing is written.
Outcome<Template> VelmoraClient::reconcile_template(CreateTemplateRequest request) const {
  auto current = co_await get_template(request.namespace_, request.name);
  if (current) {
    // The server's envelope and metadata (labels, creation time) stay; the desired state is the request's.
    current->spec = std::move(request.spec);
    // The patch carries the server's labels back, so reconciling does not remove them.
    co_return co_await update_template(std::move(*current));
  }
  if (!read_calls_for_create(current.error())) co_return std::move(current);
  co_return co_await create_template(std::move(request));
}

Outcome<void> VelmoraClient::delete_template(Template template_) const {
  auto url = template_item(base_url(), template_.metadata.namespace_, template_.metadata.name);
  if (!url) co_return std::unexpected(std::move(url.error()));
  // A template already gone (404) counts as deleted.
  auto outcome = co_await send_unit_crud(json_request(kResourceHeaders, "DELETE", url->href()), kDeleteTemplate,
                                         {200, 202, 204, 404});
  co_return denying_pool_access(std::move(outcome), template_.metadata.namespace_);
}

// Each export names the method, a description for callers and the parameter names in the order the
// method takes them.
VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, get_template, "Reads one sandbox template.",
                            "namespace", "name")
VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, list_templates,
                            "Lists the sandbox templates of a namespace.", "namespace")
VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, create_template,
                            "Creates a sandbox template; a 403 fails with PoolAccessDenied.", "request")
VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, update_template,
                            "Updates a template with a merge patch of the whole record; absent labels and an absent "
                            "image pull secret are removed on the server. A 403 fails with PoolAccessDenied.",
                            "template")
VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, reconcile_template,
                            "Gives an existing template the request's spec, keeping its metadata, or creates the "
                            "template when reading it answers 404 or 403.",
                            "request")
VELMORA_EXPORT_ASYNC_METHOD(velmora_sdk, VelmoraClient, velmoraclient, delete_template,
                            "Deletes a template; one that is already gone counts as deleted. A 403 fails with "
                            "PoolAccessDenied.",
                            "template")

}  // namespace velmora::sdk
