// The legal text's markdown renderer, loaded only when a document is opened.
import ReactMarkdown from "react-markdown";

export default function LegalMarkdown({ content }: { content: string }) {
  return (
    <ReactMarkdown
      skipHtml
      components={{
        a: ({ href, children }) => (
          <a href={href} target="_blank" rel="noopener noreferrer">
            {children}
          </a>
        ),
      }}
    >
      {content}
    </ReactMarkdown>
  );
}
