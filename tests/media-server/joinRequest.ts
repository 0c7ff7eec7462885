// The join request that the client packs into the query of its signalling address: base64url
// of a WrappedJoinRequest, whose JoinRequest may be gzip-compressed.
import { gunzipSync } from 'node:zlib';
import { JoinRequest, WrappedJoinRequest, WrappedJoinRequest_Compression } from '@livekit/protocol';

/** The JoinRequest of a `join_request` query value; undefined when it does not decode. */
export function decodeJoinRequest(value: string | null): JoinRequest | undefined {
  if (!value) return undefined;
  try {
    const bytes = Buffer.from(value.replace(/-/g, '+').replace(/_/g, '/'), 'base64');
    const wrapped = WrappedJoinRequest.fromBinary(bytes);
    const inner =
      wrapped.compression === WrappedJoinRequest_Compression.GZIP
        ? gunzipSync(wrapped.joinRequest)
        : wrapped.joinRequest;
    return JoinRequest.fromBinary(inner);
  } catch {
    return undefined;
  }
}

/** The query value for a JoinRequest, as the client makes it (for the server's own tests). */
export function encodeJoinRequest(request: JoinRequest, gzip: (bytes: Uint8Array) => Uint8Array): string {
  const wrapped = new WrappedJoinRequest({
    compression: WrappedJoinRequest_Compression.GZIP,
    joinRequest: gzip(request.toBinary()),
  });
  return Buffer.from(wrapped.toBinary()).toString('base64').replace(/\+/g, '-').replace(/\//g, '_');
}
