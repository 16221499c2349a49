// Tool pages come in pairs: the organisation's page (`/{organisationId}/tools/…`) and the project's copy
// (`/{organisationId}/{projectId}/tools/…`). One load function serves both.
import { fetchNativeData } from '$lib/api/native-data';

/** Where a tool page is: the organisation, and the project when it is the project's copy. */
export interface ToolScope {
  organisationId: string;
  projectId?: string;
}

/** The scope named by a route's parameters. */
export function toolScope(params: Partial<Record<string, string>>): ToolScope {
  const organisationId = params.organisationId ?? '';
  return params.projectId ? { organisationId, projectId: params.projectId } : { organisationId };
}

/**
 * A `load` for both copies of a tool page: reads `address(scope, params)` through `fetchNativeData` and
 * gives the page `shape(reply, scope)` (the reply itself when no shape is given) with the `scope`.
 */
export function toolPageLoader<Reply extends Record<string, unknown>, Data extends object = Reply>(
  address: (scope: ToolScope, params: Partial<Record<string, string>>) => string,
  shape?: (reply: Reply, scope: ToolScope) => Data,
) {
  return async ({ params }: { params: Partial<Record<string, string>> }): Promise<Data & { scope: ToolScope }> => {
    const scope = toolScope(params);
    const reply = await fetchNativeData<Reply>(address(scope, params));
    const data = shape ? shape(reply, scope) : (reply as unknown as Data);
    return { ...data, scope };
  };
}
