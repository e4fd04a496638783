/*
 * Reads an organisation's chain from a relay node or puts single records to it. PutNodeChain
 * starts from what NodeChain returns and compares link by link, so even a put that sends nothing
 * costs one read. Reading checks size and decoding, but not whether the records follow from one
 * another.
 */
#include "orgs/node_chain.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

#include "cloudproto/bucket_records.h"
#include "orgs/list_call.h"

namespace tavry::orgs {

namespace cp = tavry::cloudproto;

namespace {

cp::BlobReq ChainRequest(std::string_view kind, const vsync::PubKey& list) {
  cp::BlobReq req{.kind = std::string(kind)};
  req.list.assign(list.begin(), list.end());
  return req;
}

// Borrows the bytes: the view is good only as long as `bytes` lives unchanged.
std::string_view Text(const gob::Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Both limits are inclusive: 65,536 records of 8,388,608 bytes in total pass, and one more of
// either fails. The check sees the reply after it has arrived and before any record is decoded.
base::Result<void> FitsRead(const vsync::NodeRef& node, const std::vector<gob::Bytes>& chain) {
  size_t bytes = 0;
  for (const gob::Bytes& record : chain) bytes += record.size();
  if (chain.size() <= kMaxChainRecords && bytes <= kMaxChainBytes) return base::Ok();
  return base::Error::New(
      fmt::format("{}'s chain is longer than this device reads ({} records, {} bytes at most)",
                  node.addr, kMaxChainRecords, kMaxChainBytes));
}

}  // namespace

base::Result<std::vector<vsync::RealmRecord>> NodeChain(const vsync::NodeRef& node,
                                                        const vsync::PubKey& list) {
  TAVRY_ASSIGN_OR_RETURN(ListLink link, ListLink::Dial(node));
  TAVRY_ASSIGN_OR_RETURN(cp::BlobResp resp, link.Exchange(ChainRequest("list-chain-get", list)));
  TAVRY_RETURN_IF_ERROR(FitsRead(node, resp.list_chain));
  std::vector<vsync::RealmRecord> records;
  records.reserve(resp.list_chain.size());
  for (const gob::Bytes& json : resp.list_chain) {
    base::Result<vsync::RealmRecord> record = vsync::DecodeRealmRecord(Text(json));
    if (!record.ok()) {
      return base::Error::Wrap("a record of the realm's chain could not be read: ", record.error());
    }
    records.push_back(std::move(record).value());
  }
  return records;
}

base::Result<void> PutNodeChain(const vsync::NodeRef& node,
                                std::span<const vsync::RealmRecord> records,
                                const vsync::PubKey& list) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::RealmRecord> held, NodeChain(node, list));
  std::optional<ListLink> link;
  // The index doubles as the generation in the error text, so `records` has to start at generation
  // 0.
  for (size_t i = 0; i < records.size(); ++i) {
    // With 2 matching records at the node and 4 in `records`, 0 and 1 are skipped and 2 and 3 are
    // sent. A differing link at an index the node already fills is sent too, leaving the refusal
    // to the node.
    if (i < held.size() && held[i].link == records[i].link) continue;
    if (!link) {
      TAVRY_ASSIGN_OR_RETURN(ListLink dialled, ListLink::Dial(node));
      link.emplace(std::move(dialled));
    }
    cp::BlobReq req = ChainRequest("list-chain-put", list);
    const std::string json = vsync::EncodeRealmRecord(records[i]);
    req.list_record.assign(json.begin(), json.end());
    if (base::Result<cp::BlobResp> put = link->Exchange(req); !put.ok()) {
      return base::Error::WrapText(fmt::format("generation {}: {}", i, put.error().Text()),
                                   put.error());
    }
  }
  return base::Ok();
}

}  // namespace tavry::orgs
