import QRCode from "qrcode";
import type { Plugin } from "vite";

/** The address the customer-service QR picture leads to, set per deployment at build time. */
export const DEFAULT_SUPPORT_CONTACT = "mailto:support@lumetra.cn";
export const SUPPORT_QR_FILE = "support-qr.png";

export function supportContact(env: NodeJS.ProcessEnv = process.env): string {
  const value = env.LUMETRA_SUPPORT_CONTACT?.trim();
  return value ? value : DEFAULT_SUPPORT_CONTACT;
}

export function supportQrPng(contact: string): Promise<Buffer> {
  return QRCode.toBuffer(contact, { type: "png", errorCorrectionLevel: "M", margin: 2, width: 300 });
}

/** Writes the customer-service QR picture into the build and serves it in development. */
export function supportQrPlugin(contact = supportContact()): Plugin {
  let png: Promise<Buffer> | null = null;
  const picture = () => (png ??= supportQrPng(contact));
  return {
    name: "lumetra-support-qr",
    configureServer(server) {
      server.middlewares.use(`/${SUPPORT_QR_FILE}`, (_req, res) => {
        picture().then(
          (data) => {
            res.setHeader("Content-Type", "image/png");
            res.end(data);
          },
          (error: unknown) => {
            res.statusCode = 500;
            res.end(String(error));
          },
        );
      });
    },
    async generateBundle() {
      this.emitFile({ type: "asset", fileName: SUPPORT_QR_FILE, source: await picture() });
    },
  };
}
