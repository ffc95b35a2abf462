// What the product commands and the instrument commands that write settings share: the store
// that keeps products and the audit (--db FILE, --server URL, or the station's own), who is at
// the station (--operator, --station), and the audit line of a settings write.
#pragma once

#include <QJsonObject>
#include <memory>
#include <optional>
#include <string>

#include "history_commands/history_options.h"
#include "store/products.h"
#include "tool_common.h"

namespace rx350::tool {

struct AuditOptions {
    StoreChoice store;
    std::string operatorName;  // --operator; default: the window's operator, else the login
    std::string station;       // --station; default: the window's station, else the host name
};
AuditOptions TakeAuditOptions(Args& args);

// An audit line stamped now, with the station and operator of `options`.
history::AuditEntry AuditStamp(const AuditOptions& options);

// "PART" or "PART@REV" from the command line; a UsageError otherwise.
history::ProductRef TakeProductRef(const std::string& text);

// The product `ref` names in `store`; a Failure with status "unknown-product" (exit
// `exitStatus`) when there is none in use.
history::Product ResolveProduct(history::ProductCatalog& catalog, const history::ProductRef& ref,
                                int exitStatus);

// Writes `entry` to the audit of the store `options` names and says how it went, as the JSON
// object {"recorded", "store", "problem"}; a line that cannot be written is said on standard
// error (the write to the instrument has happened all the same).
QJsonObject WriteAudit(const AuditOptions& options, const history::AuditEntry& entry);

// {"part", "revision", "name", ...} of one product.
QJsonObject ProductJson(const history::Product& product);

}  // namespace rx350::tool
