// The product mark: a rounded frame with a check and a corner dot, drawn in the accent colour.
export function ProductMark(props: { large?: boolean }) {
  return (
    <svg class={props.large ? "product-mark product-mark--large" : "product-mark"} viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">
      <path d="M15 3.5H7a3.5 3.5 0 0 0-3.5 3.5v10A3.5 3.5 0 0 0 7 20.5h10a3.5 3.5 0 0 0 3.5-3.5V11" />
      <polyline points="8 12 11 15 16.5 8.5" />
      <circle cx="19.5" cy="4.5" r="2" fill="currentColor" stroke="none" />
    </svg>
  );
}
