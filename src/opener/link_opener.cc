/*
 * Serves the open_url operation and passes every other operation to Plugin's handler. The
 * arguments are parsed into an OpenRequest and checked against the invocation's scope. Only then
 * is the URL handed to services.openAddress together with the reply. Either refusal is answered
 * directly with an error.
 */
#include "opener/link_opener.h"

#include "capability/service_families.h"
#include "opener/link_opener_js.h"
#include "opener/opener_scope.h"

namespace tolvany::opener {

std::string LinkOpener::pageScript() const { return std::string(shell::embedded::kLinkOpenerJs); }

void LinkOpener::handle(const shell::Invocation& invocation, shell::Services& services) {
  if (invocation.operation != capability::kOpenUrlCommand) {
    Plugin::handle(invocation, services);
    return;
  }
  const std::optional<OpenRequest> request = parseOpenRequest(invocation.arguments);
  if (!request) {
    invocation.reply(shell::Error{"open_url takes {\"url\": text}, not " + invocation.arguments});
    return;
  }
  if (!scopeAdmits(invocation.scope, *request)) {
    invocation.reply(shell::Error{"not allowed to open " + request->url +
                                  (request->program ? " with " + *request->program : "")});
    return;
  }
  services.openAddress(request->url, invocation.reply);
}

}  // namespace tolvany::opener
