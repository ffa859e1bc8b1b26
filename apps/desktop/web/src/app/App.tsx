// The page's root. The views arrive with the later steps; until then it renders an
// empty frame.
export function App() {
  return <div className="h-full" data-mf-app="" />;
}
