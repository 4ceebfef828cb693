// multipart/form-data bodies, read from the bytes as they came (uploads are binary).
'use strict';

const CRLF = Buffer.from('\r\n');

function headerParam(header, name) {
  // name="value" (quotes escaped with a backslash) or name=token
  const re = new RegExp(`(?:^|;)\\s*${name}\\s*=\\s*(?:"((?:[^"\\\\]|\\\\.)*)"|([^;\\s]*))`, 'i');
  const m = re.exec(header);
  if (!m) return undefined;
  return m[1] !== undefined ? m[1].replace(/\\(.)/g, '$1') : m[2];
}

// The parts of a multipart body in order, or null when the body is not multipart or is malformed.
function parseMultipart(body, contentType) {
  if (!contentType || !/^multipart\/form-data\b/i.test(contentType)) return null;
  const boundaryText = headerParam(contentType, 'boundary');
  if (!boundaryText) return null;
  const boundary = Buffer.from(`--${boundaryText}`);
  const delimiter = Buffer.concat([CRLF, boundary]);
  let pos = body.indexOf(boundary);
  if (pos !== 0) return null;
  const parts = [];
  for (;;) {
    pos += boundary.length;
    if (body[pos] === 0x2d && body[pos + 1] === 0x2d) return parts;
    if (body[pos] !== 0x0d || body[pos + 1] !== 0x0a) return null;
    pos += 2;
    const headEnd = body.indexOf('\r\n\r\n', pos);
    if (headEnd < 0) return null;
    const next = body.indexOf(delimiter, headEnd + 4);
    if (next < 0) return null;
    const headers = {};
    for (const line of body.subarray(pos, headEnd).toString('utf8').split('\r\n')) {
      const colon = line.indexOf(':');
      if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
    }
    const disposition = headers['content-disposition'] || '';
    const data = body.subarray(headEnd + 4, next);
    // Browsers write '"', CR and LF of a file name as %22, %0D and %0A.
    const rawName = headerParam(disposition, 'filename');
    const fileName = rawName === undefined ? undefined
      : rawName.replace(/%(22|0D|0A)/gi, (_, h) => String.fromCharCode(parseInt(h, 16)));
    const part = { name: headerParam(disposition, 'name') || '', fileName: fileName === undefined ? null : fileName,
      type: headers['content-type'] || '', size: data.length, data };
    if (fileName === undefined) part.text = data.toString('utf8');
    parts.push(part);
    pos = next + 2;
  }
}

module.exports = { parseMultipart };
